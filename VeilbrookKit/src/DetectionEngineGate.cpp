#include "VeilbrookKit/DetectionEngine.h"

namespace veilbrook {

// No on-device language model has produced findings yet, so everything passes.
std::vector<DetectedEntity> DetectionEngine::gateModelFindings(std::vector<DetectedEntity> findings, const QString*)
{
    return findings;
}

} // namespace veilbrook
