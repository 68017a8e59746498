// The operations on the main dialog through which its commands reach the screen: what a
// search shows (a ResultSink), and the entry fields, check boxes, focus and selection
// that the Search command and the editor launch read. The dialog implements them over the
// windowing layer; tests record every call.
//
// All calls are synchronous: when one returns, its effect is visible to the next.
#pragma once

#include <span>

#include "search/result_sink.h"

namespace tessik {

class DialogSurface : public ResultSink {
 public:
  // Copies at most buffer.size() - 1 bytes of the entry field's text and a zero into
  // `buffer`, never cutting a character in two; returns the number of bytes copied.
  virtual int ReadEntryField(int controlId, std::span<char> buffer) = 0;

  // 0 for a box that is not ticked, non-zero otherwise.
  virtual int ReadCheckBox(int controlId) = 0;

  // The index of the selected line of the result list, or LIT_NONE.
  virtual int QuerySelection() = 0;

  virtual void SetFocus(int controlId) = 0;
};

}  // namespace tessik
