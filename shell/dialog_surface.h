// The operations on the main dialog through which the search engine and the result
// viewer reach the screen. The dialog implements them over the windowing layer;
// tessik-batch writes to the console; tests record every call.
//
// All calls are synchronous: when one returns, its effect is visible to the next.
#pragma once

#include <span>
#include <string_view>

#include "platform/list_indices.h"

namespace tessik {

enum class Pointer : int {
  kArrow = 1,
  kWait = 2,
};

class DialogSurface {
 public:
  virtual ~DialogSurface() = default;

  // An application-modal error box with one OK button and the default title; returns once
  // the user has closed it.
  virtual void ShowMessage(std::string_view text) = 0;

  // Copies at most buffer.size() - 1 bytes of the entry field's text and a zero into
  // `buffer`, never cutting a character in two; returns the number of bytes copied.
  virtual int ReadEntryField(int controlId, std::span<char> buffer) = 0;

  // 0 for a box that is not ticked, non-zero otherwise.
  virtual int ReadCheckBox(int controlId) = 0;

  virtual void SetStatusText(std::string_view text) = 0;

  // Deletes the selected text of the status field, if any.
  virtual void ClearStatusSelection() = 0;

  // Makes `text` the new last line of the result list; returns its 0-based index, or
  // LIT_MEMERROR / LIT_ERROR when the list refuses it.
  virtual int AppendLine(std::string_view text) = 0;

  virtual void EmptyList() = 0;

  // The index of the selected line of the result list, or LIT_NONE.
  virtual int QuerySelection() = 0;

  virtual void SetPointer(Pointer pointer) = 0;

  virtual void SetFocus(int controlId) = 0;
};

}  // namespace tessik
