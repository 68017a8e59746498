// The Qt widgets behind the layer's windows, for the tests that drive them with key and
// mouse events. The program itself never needs them.
#pragma once

#include "platform/pm/pm.h"

class QWidget;

namespace pm {

// The widget of a window (a QDialog for a frame, a QMenu for a pull-down), or nullptr.
QWidget* WidgetFromWindow(HWND window);

// The window a widget stands for, or NULLHANDLE.
HWND WindowFromWidget(const QWidget* widget);

}  // namespace pm
