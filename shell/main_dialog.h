// The main dialog's procedure and the About box's: where every user action is decided.
#pragma once

#include "platform/pm/pm.h"
#include "results/file_index.h"
#include "search/search_state.h"

namespace tessik {

// Written while the main dialog initialises; released at shutdown.
extern HSWITCH switchEntry;
extern HPOINTER iconPointer;
// The system's pointers, fetched at start-up, never destroyed.
extern HPOINTER arrowPointer;
extern HPOINTER waitPointer;
// The program's one search state; its owner (start-up) sets it before loading the dialog.
extern SearchState* searchState;
// The files the groups of the result list came from, until the next search or Clear.
extern FileIndex resultFiles;

MRESULT MainDialogProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);
BOOL InitMainDialog(HWND dialog);
MRESULT AboutDialogProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);

}  // namespace tessik
