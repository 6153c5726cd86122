#pragma once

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

    // The desktop's clipboard.
    static ClipboardAccess& system();
};

} // namespace veilbrook
