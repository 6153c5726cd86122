#include "ToolImagePipeline.h"

namespace veilbrook::cli {

ImageRedactionPipeline toolImagePipeline(const std::vector<UserRule>& rules)
{
    const ImageRedactionPipeline library = ImageRedactionPipeline::makeDefault(rules);
    return ImageRedactionPipeline(library.engine().requiringEveryDetector(), library.diagnostics());
}

} // namespace veilbrook::cli
