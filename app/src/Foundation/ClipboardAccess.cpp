#include "Foundation/ClipboardAccess.h"

#include "VeilbrookAppKit/ConcealedPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace veilbrook {

namespace {

class SystemClipboard final : public ClipboardAccess {
public:
    std::optional<QString> readRedactableText() override
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || ConcealedPasteboard::shouldSkip(data) || !data->hasText())
            return std::nullopt;
        return data->text();
    }

    bool writeText(const QString& text) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(text, QClipboard::Clipboard);
        // On X11 the write succeeded only if this program now owns the
        // clipboard; elsewhere the text read back has to be ours.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard())
            return false;
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        return data && data->hasText() && data->text() == text;
    }

    bool writeImage(const QImage& image, const QByteArray& png) override
    {
        if (image.isNull() || png.isEmpty())
            return false;
        auto* offered = new QMimeData();
        offered->setImageData(image);
        offered->setData(QStringLiteral("image/png"), png);
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setMimeData(offered, QClipboard::Clipboard);
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            return clipboard->ownsClipboard();
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        return data && data->data(QStringLiteral("image/png")) == png;
    }
};

} // namespace

bool ClipboardAccess::writeImage(const QImage&, const QByteArray&)
{
    return false;
}

ClipboardAccess& ClipboardAccess::system()
{
    static auto* clipboard = new SystemClipboard();
    return *clipboard;
}

} // namespace veilbrook
