#include "VeilbrookPlatform/TesseractTextRecognizer.h"

#include "VeilbrookPlatform/RecognitionError.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <future>
#include <map>
#include <memory>

namespace veilbrook {

namespace {

struct LanguagePack {
    const char* tag;
    const char* pack;
};

// Language tags the recogniser may ask for and the Debian pack that reads each.
constexpr LanguagePack languagePacks[] = {
    { "en-US", "eng" },
    { "en-GB", "eng" },
    { "es-ES", "spa" },
    { "ja-JP", "jpn" },
    { "zh-Hans", "chi_sim" },
    { "ar-SA", "ara" },
    { "hi-IN", "hin" },
};

// Scripts told by Tesseract's script detection and the packs that read them,
// in order of preference.
const std::map<std::string, std::vector<QString>>& packsForScript()
{
    static const std::map<std::string, std::vector<QString>> table {
        { "Han", { QStringLiteral("chi_sim"), QStringLiteral("jpn") } },
        { "Japanese", { QStringLiteral("jpn") } },
        { "Hiragana", { QStringLiteral("jpn") } },
        { "Katakana", { QStringLiteral("jpn") } },
        { "Arabic", { QStringLiteral("ara") } },
        { "Devanagari", { QStringLiteral("hin") } },
    };
    return table;
}

// Tesseract engines are expensive to start and not thread-safe: each thread
// keeps its own, one per data folder and language string.
tesseract::TessBaseAPI& engineFor(const QString& dataDirectory, const QString& languages)
{
    // Tesseract splits its network across OpenMP threads whose busy waiting
    // collapses once several recognitions, or other busy programs, share the
    // processors (a page that takes seconds alone took minutes). Each reading
    // runs on its own thread instead; callers read several images in parallel.
    thread_local const bool serial = [] {
        omp_set_max_active_levels(0);
        return true;
    }();
    Q_UNUSED(serial);
    thread_local std::map<QString, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    const QString key = dataDirectory + QLatin1Char('\n') + languages;
    auto found = engines.find(key);
    if (found != engines.end())
        return *found->second;

    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray dir = QFile::encodeName(dataDirectory);
    const QByteArray langs = languages.toUtf8();
    // Tesseract's diagnostics would otherwise go to standard error.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(dir.constData(), langs.constData(), tesseract::OEM_DEFAULT) != 0)
        throw RecognitionError("Text recognition could not start: the language data \"" + langs.toStdString()
            + "\" is missing from " + dir.toStdString());
    api->SetVariable("debug_file", "/dev/null");
    return *engines.emplace(key, std::move(api)).first->second;
}

// The bitmap Tesseract reads: 8-bit RGB, transparent parts shown on white.
QImage opaqueRgb(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

QRectF boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom))
        return {};
    return QRectF(left, top, right - left, bottom - top);
}

QString textAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

std::vector<RecognizedTextLine> readPage(tesseract::TessBaseAPI& api, const QImage& rgb)
{
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<int>(rgb.bytesPerLine()));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw RecognitionError("Text recognition failed on an image of " + std::to_string(rgb.width()) + " by "
            + std::to_string(rgb.height()) + " pixels");
    }

    std::vector<RecognizedTextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        it->Begin();
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            RecognizedTextLine line;
            line.box = boxAt(*it, tesseract::RIL_TEXTLINE);
            QStringList texts;
            do {
                const QString word = textAt(*it, tesseract::RIL_WORD);
                if (!word.isEmpty() && !it->Empty(tesseract::RIL_WORD)) {
                    texts.append(word);
                    line.words.push_back({ word, boxAt(*it, tesseract::RIL_WORD) });
                }
            } while (
                !it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it->Next(tesseract::RIL_WORD));
            if (texts.isEmpty())
                continue;
            line.text = texts.join(QLatin1Char(' '));
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

// The script of the page, or nothing when Tesseract cannot tell.
std::optional<std::string> pageScript(const QString& dataDirectory, const QImage& rgb)
{
    try {
        tesseract::TessBaseAPI& api = engineFor(dataDirectory, QStringLiteral("osd"));
        // Joined scripts such as Arabic make few separate shapes per word; a
        // few lines of them are enough to tell the script.
        api.SetVariable("min_characters_to_try", "10");
        api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
        api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<int>(rgb.bytesPerLine()));
        int degrees = 0;
        float orientationConfidence = 0, scriptConfidence = 0;
        const char* script = nullptr;
        const bool found = api.DetectOrientationScript(&degrees, &orientationConfidence, &script, &scriptConfidence);
        api.Clear();
        if (found && script)
            return std::string(script);
    } catch (const RecognitionError&) {
        // Without script detection the page is read with the first pack only.
    }
    return std::nullopt;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(std::optional<QString> dataDirectory)
    : m_dataDirectory(dataDirectory.value_or(defaultDataDirectory()))
{
}

QString TesseractTextRecognizer::defaultDataDirectory()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

std::optional<QString> TesseractTextRecognizer::packForLanguage(const QString& tag)
{
    for (const auto& entry : languagePacks)
        if (tag == QLatin1String(entry.tag))
            return QString::fromLatin1(entry.pack);
    return std::nullopt;
}

QStringList TesseractTextRecognizer::supportedLanguages() const
{
    const QDir dir(m_dataDirectory);
    if (!dir.exists())
        throw RecognitionError("The text recognition data folder " + m_dataDirectory.toStdString() + " does not exist");
    QStringList tags;
    for (const auto& entry : languagePacks)
        if (QFileInfo(dir.filePath(QLatin1String(entry.pack) + QStringLiteral(".traineddata"))).isFile())
            tags.append(QString::fromLatin1(entry.tag));
    return tags;
}

std::vector<RecognizedTextLine> TesseractTextRecognizer::recognize(
    const QImage& image, const QStringList& languages) const
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};

    QStringList packs;
    for (const QString& tag : languages)
        if (auto pack = packForLanguage(tag); pack && !packs.contains(*pack))
            packs.append(*pack);
    if (packs.isEmpty())
        packs.append(QStringLiteral("eng"));
    const QString primary = packs.first();

    const QImage rgb = opaqueRgb(image);
    if (rgb.isNull())
        throw RecognitionError("Text recognition could not convert the image");

    // The script is told while the page is read with the first pack.
    std::future<std::optional<std::string>> script;
    if (packs.size() > 1)
        script = std::async(std::launch::async, pageScript, m_dataDirectory, rgb);

    std::vector<RecognizedTextLine> lines = readPage(engineFor(m_dataDirectory, primary), rgb);

    if (script.valid()) {
        if (const auto detected = script.get()) {
            const auto found = packsForScript().find(*detected);
            if (found != packsForScript().end()) {
                for (const QString& pack : found->second) {
                    if (pack != primary && packs.contains(pack)) {
                        lines = readPage(engineFor(m_dataDirectory, pack + QLatin1Char('+') + primary), rgb);
                        break;
                    }
                }
            }
        }
    }
    return lines;
}

} // namespace veilbrook
