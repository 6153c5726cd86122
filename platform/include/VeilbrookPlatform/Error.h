#pragma once

#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace veilbrook {

// Base of every error this system throws. Sentences meant for the user are the
// exact text of what().
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cancellation. Deliberately not derived from Error: sites that skip a failing
// step catch Error (or std::exception after letting Cancelled through) and must
// never swallow a cancellation.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw Cancelled();
}

} // namespace veilbrook
