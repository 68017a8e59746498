// The dialog surface of tessik-batch: the two operands stand in for the entry fields and
// the flags for the check boxes; result lines go to standard output as raw bytes, each
// followed by "\n", and message texts to standard error.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/search_state.h"
#include "shell/dialog_surface.h"

namespace tessik {

class ConsoleSurface final : public DialogSurface {
 public:
  ConsoleSurface(std::string_view searchString, std::string_view fileSpec,
                 const SearchOptions& options, int outputFd = 1, int errorFd = 2);
  ~ConsoleSurface() override;
  ConsoleSurface(const ConsoleSurface&) = delete;
  ConsoleSurface& operator=(const ConsoleSurface&) = delete;

  // Writes what is buffered; false when standard output could not take it.
  bool Flush();

  void ShowMessage(std::string_view text) override;
  int ReadEntryField(int controlId, std::span<char> buffer) override;
  int ReadCheckBox(int controlId) override;
  void SetStatusText(std::string_view) override {}
  void ClearStatusSelection() override {}
  int AppendLine(std::string_view text) override;
  void EmptyList() override { lines_ = 0; }
  int QuerySelection() override { return LIT_NONE; }
  void SetPointer(Pointer) override {}
  void SetFocus(int) override {}

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void Put(std::string_view bytes);

  std::string_view searchString_;
  std::string_view fileSpec_;
  SearchOptions options_;
  int outputFd_;
  int errorFd_;
  int lines_ = 0;
  bool outputFailed_ = false;
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace tessik
