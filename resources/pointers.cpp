// The program's icon, kept as an XPM picture so that it stays readable and diffable text.
#include "resources/module_resources.h"
#include "resources/tessik.h"

#include "resources/tessik.xpm"

namespace tessik {

const char* const* FindPointerPicture(HMODULE module, ULONG pointerId) {
  if (module != NULLHANDLE || pointerId != IDP_ICON)
    return nullptr;
  return tessik_icon_xpm;
}

}  // namespace tessik
