#pragma once

#include <functional>

namespace veilbrook {

class CaptureItem;

// Turns one still capture into its redacted form: detection off the GUI
// thread, then the item's regions, redacted image and scan state, history,
// audit and auto-copy. GUI thread only; `finished` runs on the GUI thread once
// the item's scan state is final (done or failed). The item must outlive the
// scan (the store keeps items alive by parenting; callers hold a QPointer).
class CaptureScanner {
public:
    virtual ~CaptureScanner() = default;
    virtual void scan(CaptureItem* item, std::function<void()> finished) = 0;
};

} // namespace veilbrook
