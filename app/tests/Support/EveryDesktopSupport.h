#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace veilbrook::test {

// Whether this test can read window properties: an X display and xprop.
bool canReadWindowProperties();
// Whether the window asks to be on every virtual desktop (_NET_WM_DESKTOP
// 0xFFFFFFFF), as xprop reads it from the server.
bool onEveryDesktop(const QWidget& window);

} // namespace veilbrook::test
