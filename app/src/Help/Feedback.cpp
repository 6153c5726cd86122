/*
 * Builds the feedback page address and the mail link from the build's settings and opens the first
 * one that works. The overloads without arguments pass those settings to the ones that take
 * values, which hold the rules. open tries the page first and turns to the mail link when the page
 * address is empty or invalid, or when the opener returns false.
 */
#include "Help/Feedback.h"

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
    return version(QStringLiteral(VEILBROOK_VERSION), QStringLiteral(VEILBROOK_BUILD_NUMBER));
}

std::optional<QString> version(const QString& shortVersion, const QString& build)
{
    // Half a version is not shown: "1.4" with build "27" gives "1.4 (27)", either one alone gives
    // nothing.
    if (shortVersion.isEmpty() || build.isEmpty())
        return std::nullopt;
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

QUrl pageUrl()
{
    return pageUrl(QStringLiteral(VEILBROOK_FEEDBACK_URL), version());
}

QUrl pageUrl(const QString& page, const std::optional<QString>& version)
{
    QUrl url(page, QUrl::StrictMode);
    // Strict parsing refuses a malformed address instead of repairing it. QUrl lowercases the
    // scheme, so "HTTPS" passes too.
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return {};
    // The one query item is the version; a page given with a query of its
    // own loses it.
    url = url.adjusted(QUrl::RemoveQuery);
    if (version) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("v"), *version);
        url.setQuery(query);
    }
    return url;
}

QUrl mailUrl()
{
    return mailUrl(supportEmail(), version());
}

QUrl mailUrl(const QString& mailbox, const std::optional<QString>& version)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(mailbox);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
        version ? QStringLiteral("VeilBrook Feedback (") + *version + QLatin1Char(')')
                : QStringLiteral("VeilBrook Feedback"));
    url.setQuery(query);
    return url;
}

void open(const Opener& opener)
{
    // Calling an empty std::function throws, so one is replaced by the desktop's own opener.
    const Opener run = opener ? opener : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    const QUrl page = pageUrl();
    if (page.isValid() && !page.isEmpty() && run(page))
        return;
    run(mailUrl());
}

} // namespace veilbrook::Feedback
