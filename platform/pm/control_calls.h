// Typed calls on the dialog's controls and menus, for the program's own code. Each does
// what the message named beside it does when it is sent, through the same code, but takes
// and gives its values as types, so that a reader (or an IDE) can follow a result line from
// the engine's receiver into the list as calls. WinSendMsg stays for the messages the
// toolkit delivers and for those that carry only numbers.
//
// A handle that names no control of the kind, or one whose widget is gone, gets the answer
// the message would give it (0, LIT_ERROR, LIT_NONE, MIT_ERROR, an empty line).
#pragma once

#include <string_view>

#include "platform/pm/pm.h"

namespace pm {

// Tells a screen reader the field's text now, as a notification, without the focus moving,
// with `more` (when not empty) spoken after it. No message of its own: the program's call.
void EntryAnnounce(HWND field, std::string_view more = {});

// LM_INSERTITEM at LIT_END: appends a line; its index, or a negative LIT_ value when the
// line is refused.
LONG ListAppendLine(HWND list, std::string_view text);

// LM_DELETEALL.
void ListDeleteAll(HWND list);

// LM_QUERYITEMCOUNT.
LONG ListLineCount(HWND list);

// LM_QUERYSELECTION: the first selected line after `after` (LIT_FIRST: from the start), or
// LIT_NONE.
LONG ListSelection(HWND list, LONG after = LIT_FIRST);

// LM_QUERYITEMTEXT without the copy: the line's bytes as the list holds them, valid until
// the list next changes; empty for an index that names no line.
std::string_view ListLine(HWND list, LONG index);

// BM_QUERYCHECK: 0 unchecked, 1 checked, 2 indeterminate.
LONG ButtonCheckState(HWND button);

// EM_CLEAR: deletes the selected text of an entry field, also of a read-only one.
void EntryClearSelection(HWND field);

// MM_INSERTITEM with MIT_END: appends an item to a pop-up menu; its position or MIT_ERROR.
SHORT MenuAppendItem(HWND menu, const MENUITEM& item, PCSZ text);

}  // namespace pm
