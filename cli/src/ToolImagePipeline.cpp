/*
 * Builds the library's default image pipeline from the user's rules, then rewraps its engine to
 * require every detector, keeping its diagnostics.
 */
#include "ToolImagePipeline.h"

namespace veilbrook::cli {

ImageRedactionPipeline toolImagePipeline(const std::shared_ptr<const UserRuleDetector>& rules)
{
    const ImageRedactionPipeline library = ImageRedactionPipeline::makeDefault(*rules);
    return ImageRedactionPipeline(library.engine().requiringEveryDetector(), library.diagnostics());
}

} // namespace veilbrook::cli
