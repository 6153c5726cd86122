#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace veilbrook {

// Sending feedback: the application opens the maker's feedback page in the
// desktop's browser and sends nothing itself. The page, the support address
// and the version are settings of the build.
namespace Feedback {

// The support e-mail address.
QString supportEmail();
// "<version> (<build number>)"; nothing when the build did not set both.
std::optional<QString> version();

// The feedback page with "v" set to the version when there is one.
QUrl pageUrl();
// A mail to the support address, subject "VeilBrook Feedback (<version>)".
QUrl mailUrl();

// The same from given values: "<short> (<build>)" only when both are set; a
// page that is not a secure web address gives an empty address.
std::optional<QString> version(const QString& shortVersion, const QString& build);
QUrl pageUrl(const QString& page, const std::optional<QString>& version);
QUrl mailUrl(const QString& mailbox, const std::optional<QString>& version);

// Hands the page to the desktop's browser, or the mail link to its mail
// program when the page cannot be opened. Returns without waiting.
using Opener = std::function<bool(const QUrl&)>;
void open(const Opener& opener = {});

} // namespace Feedback

} // namespace veilbrook
