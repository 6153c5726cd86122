#pragma once

#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/UserRuleDetector.h"

#include <memory>

namespace veilbrook::cli {

// The library's image pipeline over the user's custom rules, failing a pass
// in which any detector did not complete (DetectionIncompleteError). Kept
// apart from the text pipeline so that the text form links none of the image
// libraries.
ImageRedactionPipeline toolImagePipeline(const std::shared_ptr<const UserRuleDetector>& rules);

} // namespace veilbrook::cli
