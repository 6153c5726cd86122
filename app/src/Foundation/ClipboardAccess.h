#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace veilbrook {

// The clipboard as the quick flows see it. GUI thread only.
class ClipboardAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The plain text on the clipboard; nothing when it holds none or when its
    // content is marked as not to be read (a password manager's secret, a
    // transient or generated value), in which case nothing else is read.
    virtual std::optional<QString> readRedactableText() = 0;
    // Makes `text` the clipboard's only content. True only when the clipboard
    // is then known to hold exactly that text from this program.
    virtual bool writeText(const QString& text) = 0;
    // Makes `image` the clipboard's only content, offered as an image and as
    // exactly the bytes of `png`, its PNG encoding. True only when the
    // clipboard is then known to hold it from this program; a clipboard that
    // cannot hold images refuses every write.
    virtual bool writeImage(const QImage& image, const QByteArray& png);

    // The desktop's clipboard.
    static ClipboardAccess& system();
};

} // namespace veilbrook
