#pragma once

#include <utility>

namespace veilbrook {

// The setter of a part's state that the owning model announces: assigns
// `value` to `member` when they differ. Returns whether it changed.
template <typename Member, typename Value> bool assignChanged(Member& member, Value&& value)
{
    if (member == value)
        return false;
    member = std::forward<Value>(value);
    return true;
}

} // namespace veilbrook
