// The program's dialog templates and icon, as the windowing layer looks them up once the
// program has registered them (pm::RegisterModuleResources).
#pragma once

#include "platform/pm/pm_resources.h"

namespace tessik {

// The template of IDD_MAIN or IDD_ABOUT in the program's own module, or nullptr.
const DLGTEMPLATE* FindDialogTemplate(HMODULE module, ULONG dialogId);

// The XPM picture of IDP_ICON in the program's own module, or nullptr.
const char* const* FindPointerPicture(HMODULE module, ULONG pointerId);

inline constexpr ModuleResources kTessikResources{FindDialogTemplate, FindPointerPicture};

}  // namespace tessik
