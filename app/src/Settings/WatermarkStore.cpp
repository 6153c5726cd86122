/*
 * Keeps the watermark's wording in the settings and its logo as a PNG file, with both also held in
 * memory for readers. The constructor loads the two, and each setter brings storage and memory
 * into step before it emits didChange(). A picked picture and the stored file pass through the
 * same readPicture(), so the size caps and the scaling apply to both. The setters must run on the
 * thread the store lives in.
 */
#include "Settings/WatermarkStore.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

namespace veilbrook {

namespace {

// Decoding memory for one picture, in megabytes: enough for the largest
// accepted header at four bytes a pixel.
constexpr int decodeAllocationLimit = 512;

bool onlyWhiteSpace(const QString& text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

WatermarkStore::WatermarkStore(UserDefaults& defaults, LogoFolder folder, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_folder(std::move(folder))
{
    m_text = m_defaults.stringValue(stored::settingWatermarkText);
    m_logo = loadLogo();
}

WatermarkStore& WatermarkStore::shared()
{
    // Held by pointer and not destroyed at exit, so references to it stay valid during static
    // destruction. The first caller's thread becomes the store's thread, which the setters assert.
    static WatermarkStore* store
        = new WatermarkStore(UserDefaults::standard(), [] { return std::optional<QString>(AppPaths::appDataDir()); });
    return *store;
}

std::optional<QString> WatermarkStore::logoPath() const
{
    const std::optional<QString> folder = m_folder ? m_folder() : std::nullopt;
    if (!folder || folder->isEmpty())
        return std::nullopt;
    try {
        makeDirectories(*folder);
    } catch (const FileError&) {
        // The read or write that follows fails and says so.
    }
    return QDir(*folder).filePath(logoFileName);
}

std::optional<QImage> WatermarkStore::readPicture(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(decodeAllocationLimit);
    // The header's size is checked before any pixels are decoded. 16384 × 8192 passes the side cap
    // but is refused at 134,217,728 pixels; 10000 × 10000 is just accepted. A format that reports
    // no size skips this check and is bound by the allocation limit alone.
    const QSize declared = reader.size();
    if (declared.isValid()
        && (declared.width() > maxSourceSide || declared.height() > maxSourceSide
            || qint64(declared.width()) * declared.height() > maxSourcePixels))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Only shrinks: 4000 × 3000 becomes 1024 × 768, while 300 × 200 stays as it is.
    if (image.width() > maxStoredSide || image.height() > maxStoredSide)
        image = image.scaled(maxStoredSide, maxStoredSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

std::optional<QImage> WatermarkStore::loadLogo() const
{
    const auto path = logoPath();
    if (!path)
        return std::nullopt;
    return readPicture(*path);
}

void WatermarkStore::setText(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Only wording that is all white space is emptied; spaces around real words are kept.
    const QString next = !text.isEmpty() && onlyWhiteSpace(text) ? QString() : text;
    if (next == m_text)
        return;
    m_text = next;
    m_defaults.setValue(stored::settingWatermarkText, m_text);
    emit didChange();
}

bool WatermarkStore::setLogo(const QString& path)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const std::optional<QImage> picture = readPicture(path);
    if (!picture)
        return false;
    const auto target = logoPath();
    if (!target)
        return false;
    // Encoded in memory first, so a failed encoding leaves the stored file untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(*picture))
        return false;
    try {
        writeFileAtomically(*target, png);
    } catch (const FileError&) {
        return false;
    }
    if (auto loaded = loadLogo()) {
        m_logo = std::move(loaded);
        emit didChange();
        return true;
    }
    QFile::remove(*target);
    m_logo.reset();
    emit didChange();
    return false;
}

bool WatermarkStore::clearLogo()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (const auto path = logoPath()) {
        QFile::remove(*path);
        // The file's absence decides, not the result of remove(), so a logo that was never there
        // counts as removed. exists() follows links and is false for a dangling one, hence the
        // second test.
        if (QFileInfo::exists(*path) || QFileInfo(*path).isSymLink())
            return false;
    }
    m_logo.reset();
    emit didChange();
    return true;
}

} // namespace veilbrook
