// The controls of a dialog, one kind per window class: the widget each is made of, and the
// window procedure that answers its messages. Qt's signals become the messages PM sends
// the dialog: a push button WM_COMMAND with its id, a check box WM_CONTROL BN_CLICKED, a
// double click or Enter in a list WM_CONTROL LN_ENTER, and the list's menu WM_CONTEXTMENU.
#pragma once

#include <memory>
#include <string_view>

#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_window.h"

class QWidget;

namespace pm {

// The control of one template item, made on the dialog's frame: its record, holding its
// widget and its window procedure, ready to be laid out and registered; nullptr for an
// item of a window class that has no control here.
std::unique_ptr<Window> CreateControl(const DLGTITEM& item, QWidget& frame, HWND frameHandle);

// What the controls' messages do, on a control's record: the window procedures and the
// typed calls (control_calls.h) both come here. Each answers as its message does for a
// control whose widget is gone.
void ClearEntrySelection(Window& field);  // EM_CLEAR
void AnnounceEntryText(Window& field, std::string_view more);
LONG ButtonCheck(const Window& button);                // BM_QUERYCHECK
LONG ListAppend(Window& list, std::string_view text);  // LM_INSERTITEM at LIT_END
void ListClear(Window& list);                          // LM_DELETEALL
LONG ListCount(Window& list);                          // LM_QUERYITEMCOUNT
LONG ListSelected(Window& list, LONG after);           // LM_QUERYSELECTION
std::string_view ListText(Window& list, LONG index);   // LM_QUERYITEMTEXT, uncopied

}  // namespace pm
