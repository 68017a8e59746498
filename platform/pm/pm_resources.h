// The program's own resources (module NULLHANDLE) as the windowing layer reads them: dialog
// templates as tables of items, and pointers as XPM pictures. The program registers its
// two look-ups before it loads a dialog, as PM finds them in the program's own module;
// WinLoadDlg, WinDlgBox and WinLoadPointer call them. The layer holds no resources itself.
#pragma once

#include <span>

#include "platform/pm/pm.h"

// One window of a dialog template: the frame first, then its children in creation order.
// Positions and sizes are in dialog units, origin at the lower-left corner of the parent;
// the frame's position is relative to the desktop.
struct DLGTITEM {
  USHORT fsItemStatus;
  USHORT cChildren;
  ULONG windowClass;  // WC_FRAME, WC_STATIC, ...
  PCSZ text;          // the empty text for entry fields and lists
  ULONG flStyle;      // as stored
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
  USHORT id;             // 0xFFFF: the control has none
  USHORT offPresParams;  // 0xFFFF: no presentation parameters
  ULONG controlData;     // a frame's FCF_ flags; 0 for the rest
  bool hasControlData;
};

struct DLGTEMPLATE {
  USHORT type;
  USHORT codepage;
  USHORT fsTemplateStatus;
  USHORT iItemFocus;  // 0xFFFF: no focus item
  USHORT coffPresParams;
  std::span<const DLGTITEM> items;
};

struct ModuleResources {
  // The dialog template with this id, or nullptr.
  const DLGTEMPLATE* (*findDialogTemplate)(HMODULE module, ULONG dialogId);
  // The XPM picture of the pointer (or icon) with this id, or nullptr.
  const char* const* (*findPointerPicture)(HMODULE module, ULONG pointerId);
};

namespace pm {

// Makes `resources` the program's; until a registration every look-up finds nothing.
void RegisterModuleResources(const ModuleResources& resources);

// The program's resources as registered.
const ModuleResources& ProgramResources();

}  // namespace pm
