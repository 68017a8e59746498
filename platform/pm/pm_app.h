// What the application holds that its dialogs show: the pictures of loaded pointers and
// the name it goes by.
#pragma once

#include <QString>

#include "platform/pm/pm.h"

class QIcon;

namespace pm {

// The picture of a pointer handle, for a window icon; false for a handle that names none.
bool PointerToIcon(HPOINTER pointer, QIcon& icon);

// The name a message box is titled with when its caller gives none.
QString ApplicationTitle();

}  // namespace pm
