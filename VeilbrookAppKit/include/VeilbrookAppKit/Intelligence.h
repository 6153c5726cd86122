#pragma once

namespace veilbrook {

// The system page where the on-device language model is switched on.
namespace Intelligence {

// This platform has no such page and no such model, so it does nothing.
void openSystemSettings();

} // namespace Intelligence
} // namespace veilbrook
