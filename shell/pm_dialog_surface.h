// The dialog surface of the main dialog: each operation is one call of the windowing layer
// (two for the focus: find the field, then focus it).
#pragma once

#include <string>

#include "platform/pm/busy_mode.h"
#include "platform/pm/pm.h"
#include "shell/dialog_surface.h"

namespace tessik {

class PmDialogSurface final : public DialogSurface {
 public:
  // `busy`: the mode that SetBusy turns on and off; none where the command never waits.
  PmDialogSurface(HWND dialog, pm::BusyMode* busy, FileIndex& fileIndex)
      : DialogSurface(fileIndex), dialog_(dialog), busy_(busy) {}

  void ShowMessage(std::string_view text) override;
  int ReadEntryField(int controlId, std::span<char> buffer) override;
  int ReadCheckBox(int controlId) override;
  void SetStatusText(std::string_view text) override;
  void ClearStatusSelection() override;
  int AppendLine(std::string_view text) override;
  void EmptyList() override;
  int QuerySelection() override;
  void SetBusy(bool busy) override;
  void ReadingGoesOn() override;
  void SetFocus(int controlId) override;

 private:
  HWND ResultList();
  // Zero-terminated copy of a text for the layer; kept to spare an allocation per line.
  const char* Terminated(std::string_view text);

  HWND dialog_;
  pm::BusyMode* busy_;
  HWND list_ = NULLHANDLE;
  std::string text_;
};

}  // namespace tessik
