#pragma once

namespace veilbrook {

class UserDefaults;

// The shutter played once a still or scrolling capture has been taken.
namespace CaptureSound {

// "veilbrook.captureSoundEnabled": only a stored false silences it; a
// missing or non-boolean value counts as on.
bool shutterEnabled(const UserDefaults& defaults);
// Plays the shutter from its beginning unless switched off. Never blocks and
// never fails: without an audio device nothing is heard.
void playShutter(const UserDefaults& defaults);

} // namespace CaptureSound

} // namespace veilbrook
