#include "VeilbrookPlatform/ScreenSource.h"

namespace veilbrook {

namespace {

// Stand-in until the X11 backend lands: lists nothing, grabs nothing.
class UnavailableScreenSource final : public ScreenSource {
public:
    ShareableContent content() override { throw ScreenListingError("the X display cannot be listed"); }
    QImage grabDisplayArea(const QRect&, const QSize&, const std::vector<std::uint32_t>&, bool) override { return {}; }
    QImage grabWindow(std::uint32_t, const QSize&, bool) override { return {}; }
};

} // namespace

std::shared_ptr<ScreenSource> x11ScreenSource()
{
    return std::make_shared<UnavailableScreenSource>();
}

} // namespace veilbrook
