/*
 * Turns what the search and the dialog's commands ask for into calls on the dialog's controls,
 * which are found by id under dialog_. A search starts with EmptyList, which fetches the list's
 * handle, and the appends that follow reuse it. Message and status texts pass through the one
 * buffer text_, while list lines go to the list call as views.
 */
#include "shell/pm_dialog_surface.h"

#include "platform/pm/control_calls.h"
#include "resources/tessik.h"

namespace tessik {
namespace {
constexpr ULONG kMessageBoxId = 2000;
}  // namespace

const char* PmDialogSurface::Terminated(std::string_view text) {
  // The returned pointer leads into text_, so it holds only until the next call here.
  text_.assign(text);
  return text_.c_str();
}

HWND PmDialogSurface::ResultList() {
  // A surface made just to open the selected line never runs EmptyList, so the handle is looked up
  // on first use.
  if (list_ == NULLHANDLE)
    list_ = WinWindowFromID(dialog_, IDL_RESULTS);
  return list_;
}

void PmDialogSurface::ShowMessage(std::string_view text) {
  WinMessageBox(dialog_, NULLHANDLE, Terminated(text), nullptr, kMessageBoxId, MB_OK | MB_ICONHAND);
}

int PmDialogSurface::ReadEntryField(int controlId, std::span<char> buffer) {
  return static_cast<int>(WinQueryDlgItemText(dialog_, static_cast<ULONG>(controlId),
                                              static_cast<LONG>(buffer.size()), buffer.data()));
}

int PmDialogSurface::ReadCheckBox(int controlId) {
  return static_cast<int>(
      pm::ButtonCheckState(WinWindowFromID(dialog_, static_cast<ULONG>(controlId))));
}

void PmDialogSurface::SetStatusText(std::string_view text) {
  WinSetDlgItemText(dialog_, IDE_STATUS, Terminated(text));
}

void PmDialogSurface::ClearStatusSelection() {
  pm::EntryClearSelection(WinWindowFromID(dialog_, IDE_STATUS));
}

int PmDialogSurface::AppendLine(std::string_view text) {
  return static_cast<int>(pm::ListAppendLine(ResultList(), text));
}

void PmDialogSurface::EmptyList() {
  list_ = WinWindowFromID(dialog_, IDL_RESULTS);
  pm::ListDeleteAll(list_);
}

int PmDialogSurface::QuerySelection() {
  return static_cast<int>(pm::ListSelection(ResultList()));
}

void PmDialogSurface::SetBusy(bool busy) {
  // The mode is borrowed: the caller must keep it alive longer than this surface.
  if (busy_ == nullptr)
    return;
  if (busy)
    busy_->Begin();
  else
    busy_->End();
}

void PmDialogSurface::ReadingGoesOn() {
  if (busy_ != nullptr)
    busy_->Pace();
}

void PmDialogSurface::SetFocus(int controlId) {
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog_, static_cast<ULONG>(controlId)));
}

}  // namespace tessik
