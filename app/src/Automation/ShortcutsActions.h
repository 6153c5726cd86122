#pragma once

#include "VeilbrookKit/Error.h"

#include <QByteArray>
#include <QString>

#include <stop_token>

namespace veilbrook {

// The two redaction actions other programs call (over D-Bus, see
// VeilbrookShortcuts). Each run builds its own detection stack, reaches no
// part of the running window, and hands its result to its caller only: no
// audit or history entry, no clipboard, no file. Both perform() operations
// block and run off the GUI thread; concurrent runs share nothing.

// An input the actions refuse before they look at it, or a run that could not
// check everything and so returns nothing. what() is the sentence for the user.
class ShortcutsRefusal : public Error {
public:
    enum class Kind { inputTooLarge, rulesMissing, checkSkipped };
    ShortcutsRefusal(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// "Redact Text (PHI/PII)": a text in, the redacted text out. Every finding
// whose switch is on is replaced by its bracketed, numbered token, whatever
// categories the user switched off in Settings; flagged findings stay as they
// are. A text with nothing in it comes back unchanged.
struct RedactPHIIntent {
    static QString title() { return QStringLiteral("Redact Text (PHI/PII)"); }
    // The longest text accepted, in UTF-16 units (as for the clipboard).
    static constexpr qsizetype maximumLength = 2'000'000;

    QString text;

    // Throws ShortcutsRefusal, and what detection throws (for example no
    // detector completed, or one of them did not, or Cancelled).
    QString perform(std::stop_token stop = {}) const;
};

// The image action's own failures.
class RedactImageIntentError : public Error {
public:
    enum class Case { undecodableImage, redactionFailed };
    explicit RedactImageIntentError(Case which);
    Case which() const { return m_case; }
    static QString message(Case which);

private:
    Case m_case;
};

// The file the image action hands back: always a PNG.
struct RedactedImageFile {
    QByteArray data;
    QString fileName;
    static QString contentType() { return QStringLiteral("image/png"); }
};

// "Redact Image (PHI/PII)": the bytes of an image file and its name in, a
// redacted PNG out. The user's category switches ("veilbrook.disabledCategories")
// decide which findings are painted, as opaque black boxes.
struct RedactImageIntent {
    static QString title() { return QStringLiteral("Redact Image (PHI/PII)"); }

    QByteArray image;
    QString fileName;

    // `disabledCategories` is the stored setting's value. Throws
    // RedactImageIntentError, ShortcutsRefusal and what detection throws.
    RedactedImageFile perform(const QString& disabledCategories, std::stop_token stop = {}) const;

    // The input's name without its last extension, then "-redacted.png";
    // "redacted.png" when nothing remains. Only the last path component of
    // the name counts.
    QString outputFilename() const;
};

} // namespace veilbrook
