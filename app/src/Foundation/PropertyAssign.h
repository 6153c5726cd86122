#pragma once

#include <QObject>

#include <utility>

namespace veilbrook {

// The setter of an observable property: assigns `value` to `member` and emits
// `signal` of `object` when they differ. Returns whether it changed.
template <typename Object, typename Member, typename Value>
bool assignAndNotify(Object* object, void (Object::*signal)(), Member& member, Value&& value)
{
    if (member == value)
        return false;
    member = std::forward<Value>(value);
    emit(object->*signal)();
    return true;
}

} // namespace veilbrook
