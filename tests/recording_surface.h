// A dialog surface that records every call, for tests of the engine.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resources/tessik.h"
#include "shell/dialog_surface.h"
#include "shell/search_command.h"

namespace tessik {

// The pointer the dialog would show: the wait pointer while the search is busy.
enum class Pointer : int {
  kArrow = 1,
  kWait = 2,
};

}  // namespace tessik

namespace tessik::testing {

class RecordingSurface : public DialogSurface {
 public:
  RecordingSurface() : DialogSurface(fileIndex) {}

  // The files of the listed groups, as the dialog keeps them.
  FileIndex fileIndex;

  // Inputs.
  std::string searchString;
  std::string fileSpec;
  std::map<int, int> checkBoxes;
  int selection = LIT_NONE;
  // From this line on (0-based count of appends) the list refuses lines; -1: never.
  int refuseFrom = -1;

  // What the engine did.
  std::vector<std::string> lines;        // the result list as it stands
  std::vector<std::string> messages;     // every message box's text, in order
  std::vector<std::string> events;       // every call, in order, as "what:detail"
  std::vector<SearchSummary> summaries;  // every search's summary, in order
  std::string status;
  Pointer pointer = Pointer::kArrow;
  int appends = 0;

  void Tick(int controlId, int state = 1) { checkBoxes[controlId] = state; }

  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    events.push_back("message:" + std::string(text));
  }
  int ReadEntryField(int controlId, std::span<char> buffer) override {
    const std::string& text = controlId == IDE_SEARCH_STRING ? searchString : fileSpec;
    const std::size_t length = std::min(text.size(), buffer.size() - 1);
    text.copy(buffer.data(), length);
    buffer[length] = '\0';
    events.push_back("read:" + std::to_string(controlId));
    return static_cast<int>(length);
  }
  int ReadCheckBox(int controlId) override {
    events.push_back("check:" + std::to_string(controlId));
    const auto found = checkBoxes.find(controlId);
    return found == checkBoxes.end() ? 0 : found->second;
  }
  void SetStatusText(std::string_view text) override {
    status = text;
    events.push_back("status:" + std::string(text));
  }
  void ClearStatusSelection() override { events.push_back("clear-selection"); }
  int AppendLine(std::string_view text) override {
    const int call = appends++;
    if (refuseFrom >= 0 && call >= refuseFrom)
      return LIT_MEMERROR;
    lines.emplace_back(text);
    return static_cast<int>(lines.size()) - 1;
  }
  void EmptyList() override {
    lines.clear();
    events.push_back("empty-list");
  }
  int QuerySelection() override { return selection; }
  // Busy shows as the wait pointer, as in the dialog.
  void SetBusy(bool busy) override {
    pointer = busy ? Pointer::kWait : Pointer::kArrow;
    events.push_back(busy ? "pointer:wait" : "pointer:arrow");
  }
  void SetFocus(int controlId) override { events.push_back("focus:" + std::to_string(controlId)); }
  void EndResults(const SearchSummary& summary) override {
    summaries.push_back(summary);
    events.push_back("end-results");
  }
};

}  // namespace tessik::testing
