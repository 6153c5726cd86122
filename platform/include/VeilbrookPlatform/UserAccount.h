#pragma once

#include <QString>

namespace veilbrook {
namespace UserAccount {

// The full name of the logged-in account (the first field of its passwd
// comment); empty when none is set.
QString fullName();

} // namespace UserAccount
} // namespace veilbrook
