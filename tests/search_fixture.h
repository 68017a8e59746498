// A search state and a recording dialog, with helpers to run the engine on a temp tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recording_surface.h"
#include "search/search_state.h"
#include "shell/search_command.h"
#include "temp_tree.h"

namespace tessik::testing {

class SearchFixture {
 public:
  SearchFixture() : state(std::make_unique<SearchState>()) {}

  // Runs a whole search with the given inputs; `options` is a set of check-box ids.
  SearchOutcome Search(const std::string& searchString, const std::string& fileSpec,
                       const std::vector<int>& options = {}) {
    dialog.searchString = searchString;
    dialog.fileSpec = fileSpec;
    dialog.checkBoxes.clear();
    for (int id : options)
      dialog.Tick(id);
    return SearchCommand(*state, dialog);
  }

  // The paths whose status line the scanner set, in the order the files were read.
  std::vector<std::string> FilesRead() const {
    std::vector<std::string> paths;
    for (const std::string& event : dialog.events) {
      if (event.rfind("status:./", 0) == 0)
        paths.push_back(event.substr(7));
    }
    return paths;
  }

  TempTree tree;
  RecordingSurface dialog;
  std::unique_ptr<SearchState> state;
};

}  // namespace tessik::testing
