/*
 * Sends the user to a feedback page, falling back to a mail draft when no usable page address
 * exists or opening it fails. Addresses and version are macros fixed at compile time, and both
 * links carry the version when it is known.
 */
#include "Shell/Feedback.h"

#include <QDesktopServices>
#include <QUrlQuery>

#ifndef VEILBROOK_FEEDBACK_URL
#define VEILBROOK_FEEDBACK_URL ""
#endif
#ifndef VEILBROOK_SUPPORT_EMAIL
#define VEILBROOK_SUPPORT_EMAIL ""
#endif
#ifndef VEILBROOK_VERSION
#define VEILBROOK_VERSION ""
#endif
#ifndef VEILBROOK_BUILD_NUMBER
#define VEILBROOK_BUILD_NUMBER ""
#endif

namespace veilbrook::Feedback {

QString supportEmail()
{
    return QStringLiteral(VEILBROOK_SUPPORT_EMAIL);
}

std::optional<QString> version()
{
    const QString shortVersion = QStringLiteral(VEILBROOK_VERSION);
    const QString build = QStringLiteral(VEILBROOK_BUILD_NUMBER);
    // Both parts are needed: "1.2" and "34" give "1.2 (34)", while either one alone gives no
    // version.
    if (shortVersion.isEmpty() || build.isEmpty())
        return std::nullopt;
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

QUrl pageUrl()
{
    QUrl url(QStringLiteral(VEILBROOK_FEEDBACK_URL), QUrl::StrictMode);
    // Strict parsing rejects a malformed address instead of repairing it; anything but https
    // yields an empty URL, which open() skips.
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return {};
    if (const auto v = version()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("v"), *v);
        // Replaces any query already in the configured address.
        url.setQuery(query);
    }
    return url;
}

QUrl mailUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportEmail());
    QUrlQuery query;
    const auto v = version();
    query.addQueryItem(QStringLiteral("subject"),
        v ? QStringLiteral("VeilBrook Feedback (") + *v + QLatin1Char(')') : QStringLiteral("VeilBrook Feedback"));
    url.setQuery(query);
    return url;
}

void open(const Opener& opener)
{
    const Opener run = opener ? opener : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    const QUrl page = pageUrl();
    // A false result from the opener also leads to the mail link, whose own result is ignored.
    if (page.isValid() && !page.isEmpty() && run(page))
        return;
    run(mailUrl());
}

} // namespace veilbrook::Feedback
