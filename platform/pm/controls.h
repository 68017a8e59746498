// The controls of a dialog, one kind per window class: the widget each is made of, and the
// window procedure that answers its messages. Qt's signals become the messages PM sends
// the dialog: a push button WM_COMMAND with its id, a check box WM_CONTROL BN_CLICKED, a
// double click or Enter in a list WM_CONTROL LN_ENTER, and the list's menu WM_CONTEXTMENU.
#pragma once

#include <memory>

#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_window.h"

class QWidget;

namespace pm {

// The control of one template item, made on the dialog's frame: its record, holding its
// widget and its window procedure, ready to be laid out and registered; nullptr for an
// item of a window class that has no control here.
std::unique_ptr<Window> CreateControl(const DLGTITEM& item, QWidget& frame, HWND frameHandle);

}  // namespace pm
