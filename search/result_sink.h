// What a search shows, and where: the receiver of its messages, status texts and result
// lines. The dialog shows them in its controls, tessik-batch on the console, tests record
// them.
//
// All calls are synchronous: when one returns, its effect is visible to the next.
#pragma once

#include <string_view>

#include "platform/list_indices.h"

namespace tessik {

class ResultSink {
 public:
  virtual ~ResultSink() = default;

  // An error message; returns once the user has seen it (the dialog: an application-modal
  // box with one OK button and the default title, closed by the user).
  virtual void ShowMessage(std::string_view text) = 0;

  // The status field: the file being read, then how the search ended.
  virtual void SetStatusText(std::string_view text) = 0;

  // Deletes the selected text of the status field, if any: a file's scan has ended.
  virtual void ClearStatusSelection() = 0;

  // Makes `text` the new last line of the result list; returns its 0-based index, or
  // LIT_MEMERROR / LIT_ERROR when the list refuses it.
  virtual int AppendLine(std::string_view text) = 0;

  virtual void EmptyList() = 0;

  // On from the moment a search has passed its input checks, off at its end: the user
  // waits (the dialog shows the wait pointer and takes no command).
  virtual void SetBusy(bool busy) = 0;

  // Called while a file is read, at least every PieceReader::kPacingInterval of reading
  // (between two buffers, never within a piece): a moment at which the dialog can put what
  // has changed on screen, however long one file takes. Does nothing unless overridden.
  virtual void ReadingGoesOn() {}
};

}  // namespace tessik
