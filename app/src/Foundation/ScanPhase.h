#pragma once

namespace veilbrook {

// Where the scan of a capture or a recording stands; every card shows its
// item's scan by this one phase.
enum class ScanPhase { scanning, done, failed };

} // namespace veilbrook
