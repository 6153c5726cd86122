#pragma once

#include <chrono>

namespace veilbrook {

// What the session bus tells about the desktop's Secret Service, learnt
// without starting the service and without any prompt.
enum class SecretServiceState {
    absent, // no session bus, or nothing owns the name org.freedesktop.secrets
    locked, // the default collection is locked: reading from it would prompt
    unlocked, // the default collection is open
    unknown, // the service runs but did not say (no default collection, no answer in time)
};

// Asks the session bus whether the Secret Service runs (never starting it by
// D-Bus activation, whose start-up can hang on a prompt), then whether its
// default collection is locked. Each question waits at most `timeout`.
SecretServiceState probeSecretService(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

} // namespace veilbrook
