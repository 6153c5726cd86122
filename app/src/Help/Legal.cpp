#include "Help/Legal.h"

#ifndef VEILBROOK_TERMS_URL
#define VEILBROOK_TERMS_URL ""
#endif
#ifndef VEILBROOK_PRIVACY_URL
#define VEILBROOK_PRIVACY_URL ""
#endif

namespace veilbrook::Legal {

namespace {

// Only a secure web page is ever handed on; a build setting that is not one
// gives an empty address, which opens nothing.
QUrl webPage(const char* text)
{
    const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    return url;
}

} // namespace

QUrl termsUrl()
{
    static const QUrl url = webPage(VEILBROOK_TERMS_URL);
    return url;
}

QUrl privacyUrl()
{
    static const QUrl url = webPage(VEILBROOK_PRIVACY_URL);
    return url;
}

} // namespace veilbrook::Legal
