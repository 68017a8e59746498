// The system menu of a frame, which the dialog opens from its keys and its background.
#pragma once

#include "platform/pm/pm.h"

class QPoint;

namespace pm {

struct Window;

// Makes the system menu of a frame: the bar with its one item and the pull-down behind it.
void CreateSystemMenu(Window& frame);

// Adds an item at the end of a pull-down (MM_INSERTITEM); its position, or MIT_ERROR.
SHORT AppendMenuItem(Window& menu, const MENUITEM& item, PCSZ text);

// The item with this id (MM_QUERYITEM), into `out`; false when the menu has none.
bool FindMenuItem(const Window& menu, USHORT id, MENUITEM& out);

// Opens the system menu's pull-down of a frame at a global position.
void ShowSystemMenu(HWND frame, const QPoint& globalPosition);

}  // namespace pm
