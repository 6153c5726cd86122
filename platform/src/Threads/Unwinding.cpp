#include "VeilbrookPlatform/Unwinding.h"

#include <mutex>

namespace veilbrook {

namespace {

struct Thrown { };

} // namespace

void prepareUnwinding()
{
    // The call runs through pthread_once, one of those C frames: throwing
    // across it once makes the C library load its unwinder now.
    std::once_flag once;
    try {
        std::call_once(once, [] { throw Thrown {}; });
    } catch (const Thrown&) {
    }
}

} // namespace veilbrook
