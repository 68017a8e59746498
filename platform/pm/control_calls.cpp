// The typed calls on controls and menus: each finds the control's record, as sending the
// message would, and does what its message does through the same code (controls.h,
// pm_menu.h).
#include "platform/pm/control_calls.h"

#include "platform/pm/controls.h"
#include "platform/pm/pm_menu.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"

namespace pm {
namespace {

// The record of a control of this window class, or nullptr.
Window* Control(HWND handle, ULONG windowClass) {
  Window* window = FindWindow(handle);
  return window != nullptr && window->windowClass == windowClass ? window : nullptr;
}

}  // namespace

LONG ListAppendLine(HWND list, std::string_view text) {
  TraceCall("ListAppendLine");
  Window* window = Control(list, WC_LISTBOX);
  return window == nullptr ? LIT_ERROR : ListAppend(*window, text);
}

void ListDeleteAll(HWND list) {
  TraceCall("ListDeleteAll");
  if (Window* window = Control(list, WC_LISTBOX))
    ListClear(*window);
}

LONG ListLineCount(HWND list) {
  TraceCall("ListLineCount");
  Window* window = Control(list, WC_LISTBOX);
  return window == nullptr ? 0 : ListCount(*window);
}

LONG ListSelection(HWND list, LONG after) {
  TraceCall("ListSelection");
  Window* window = Control(list, WC_LISTBOX);
  return window == nullptr ? LIT_NONE : ListSelected(*window, after);
}

std::string_view ListLine(HWND list, LONG index) {
  TraceCall("ListLine");
  Window* window = Control(list, WC_LISTBOX);
  return window == nullptr ? std::string_view() : ListText(*window, index);
}

LONG ButtonCheckState(HWND button) {
  TraceCall("ButtonCheckState");
  const Window* window = Control(button, WC_BUTTON);
  return window == nullptr ? 0 : ButtonCheck(*window);
}

void EntryClearSelection(HWND field) {
  TraceCall("EntryClearSelection");
  if (Window* window = Control(field, WC_ENTRYFIELD))
    ClearEntrySelection(*window);
}

void EntryAnnounce(HWND field, std::string_view more) {
  TraceCall("EntryAnnounce");
  if (Window* window = Control(field, WC_ENTRYFIELD))
    AnnounceEntryText(*window, more);
}

SHORT MenuAppendItem(HWND menu, const MENUITEM& item, PCSZ text) {
  TraceCall("MenuAppendItem");
  Window* window = Control(menu, WC_MENU);
  return window == nullptr || item.iPosition != MIT_END ? MIT_ERROR
                                                        : AppendMenuItem(*window, item, text);
}

}  // namespace pm
