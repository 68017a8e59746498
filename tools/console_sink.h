// Where tessik-batch's search shows what it finds: result lines go to standard output as
// raw bytes, each followed by "\n", and message texts to standard error; the status field
// and the busy mode have nothing to show here.
//
// Standard output is buffered in 64 KiB, and on a terminal also written out as each
// file's group is complete, so that a reader sees results as they are found. A write that
// fails ends the process at once with status 2 and one message naming the cause: the
// results are lost, and walking on could only waste the rest of the tree's reading.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/result_sink.h"

namespace tessik {

class ConsoleSink final : public ResultSink {
 public:
  // What a failed write of the results ends the process with.
  static constexpr int kWriteFailedStatus = 2;

  explicit ConsoleSink(int outputFd = 1, int errorFd = 2);
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  // Writes what is buffered. The owner calls it once the search is over.
  void Flush();

  // Whether any message has gone to standard error.
  bool MessagesShown() const { return messagesShown_; }

  void ShowMessage(std::string_view text) override;
  void SetStatusText(std::string_view) override {}
  // The scanner clears the status field's selection when a file's scan ends, so this is
  // where a group is complete.
  void ClearStatusSelection() override;
  int AppendLine(std::string_view text) override;
  void EmptyList() override { lines_ = 0; }
  // "tessik-batch: cannot read directory PATH: " and the cause, on standard error.
  void ListingFailed(std::string_view path, int error) override;
  void SetBusy(bool) override {}

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void Put(std::string_view bytes);
  void Write(const char* bytes, std::size_t size);
  [[noreturn]] void WriteFailed(int error);

  int outputFd_;
  int errorFd_;
  bool flushEachGroup_;
  bool messagesShown_ = false;
  int lines_ = 0;
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace tessik
