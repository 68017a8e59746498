// A receiver that takes everything and shows nothing, for tests that look at one of its
// calls: they override that one.
#pragma once

#include <string_view>

#include "search/result_sink.h"

namespace tessik::testing {

struct QuietSink : ResultSink {
  void ShowMessage(std::string_view) override {}
  void SetStatusText(std::string_view) override {}
  void SetBusy(bool) override {}
  void BeginResults(const SearchOptions&) override {}
  SinkAnswer BeginFile(std::string_view) override { return SinkAnswer::kGoOn; }
  SinkAnswer MatchedLine(long, std::string_view) override { return SinkAnswer::kGoOn; }
  SinkAnswer EndFile() override { return SinkAnswer::kGoOn; }
  void NothingMatched() override {}
  void CannotOpenFile(std::string_view, int) override {}
  void StartDirectoryUnreadable(std::string_view, int) override {}
  void EndResults(const SearchSummary&) override {}
};

}  // namespace tessik::testing
