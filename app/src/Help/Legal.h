#pragma once

#include <QUrl>

namespace veilbrook {

// The maker's terms and privacy pages, settings of the build. Callers hand
// them to the desktop's browser when the user asks; nothing opens otherwise.
namespace Legal {

QUrl termsUrl();
QUrl privacyUrl();

} // namespace Legal

} // namespace veilbrook
