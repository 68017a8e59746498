// Where tessik-batch's search shows what it finds: result lines go to standard output as
// raw bytes, each followed by "\n", and messages to standard error, each one line that
// begins with "tessik-batch: " and names the path and the system's reason where there is
// one; the status field and the busy mode have nothing to show here. Whatever is buffered
// for standard output is written before a message, so that where both streams go to one
// place every message stands after the results found before it.
//
// Standard output is buffered in 64 KiB, and on a terminal also written out as each
// file's group is complete, so that a reader sees results as they are found. A write that
// fails is named in one message and stops the search at once: the results are lost, and
// walking on could only waste the rest of the tree's reading.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "search/group_format.h"
#include "search/result_sink.h"

namespace tessik {

class ConsoleSink final : public ResultSink {
 public:
  explicit ConsoleSink(int outputFd = 1, int errorFd = 2);
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  // Writes what is buffered; false when that (or an earlier write) failed. The owner calls
  // it once the search is over.
  bool Flush();

  // Whether any message has gone to standard error.
  bool MessagesShown() const { return messagesShown_; }

  // The summary of the search that ended, once it has (none after an input check stopped
  // it); a final write of the results that failed counts as the receiver's stop.
  const std::optional<SearchSummary>& Summary() const { return summary_; }

  // "tessik-batch: " and the text.
  void ShowMessage(std::string_view text) override;
  void SetStatusText(std::string_view) override {}
  void BeginResults(const SearchOptions& options) override { formatter_.Begin(options); }
  SinkAnswer BeginFile(std::string_view path) override;
  SinkAnswer MatchedLine(long number, std::string_view text) override;
  // A group is complete: on a terminal it is written out now.
  SinkAnswer EndFile() override;
  void NothingMatched() override;
  // "tessik-batch: Error Opening File PATH: " and the cause.
  void CannotOpenFile(std::string_view path, int error) override;
  // Each "tessik-batch: cannot read directory PATH: " and the cause.
  void StartDirectoryUnreadable(std::string_view path, int error) override;
  void ListingFailed(std::string_view path, int error) override;
  // Writes what is still buffered and keeps the summary.
  void EndResults(const SearchSummary& summary) override;
  void SetBusy(bool) override {}

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // The longest message line: a path of the longest length and its text.
  static constexpr std::size_t kMaxMessageBytes = 8192;

  // Adds a line of the results; false once the results cannot be written.
  bool PutLine(std::string_view line);
  void Put(std::string_view bytes);
  // Writes one line on standard error: the program's name and `parts`, after what is
  // buffered for standard output.
  void WriteMessage(std::initializer_list<std::string_view> parts);
  void Write(const char* bytes, std::size_t size);
  SinkAnswer Answer() const { return failed_ ? SinkAnswer::kStop : SinkAnswer::kGoOn; }

  int outputFd_;
  int errorFd_;
  bool flushEachGroup_;
  bool messagesShown_ = false;
  bool failed_ = false;  // a write of the results failed: nothing more is written
  std::optional<SearchSummary> summary_;
  GroupFormatter formatter_;
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace tessik
