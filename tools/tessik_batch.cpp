// tessik-batch: one search without a window, for scripts and benchmarks.
//
//   tessik-batch [-c] [-s] [-a] [-f] [-n] SEARCH-STRING FILE-SPEC
//
// Exit status: 0 when the search ran to its end (matches or not), 1 when it stopped at an
// input check, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/os.h"
#include "search/search_run.h"
#include "tools/console_surface.h"

namespace {

constexpr const char* kUsage =
    "usage: tessik-batch [-c] [-s] [-a] [-f] [-n] SEARCH-STRING FILE-SPEC\n";

constexpr const char* kHelp =
    "Lists the lines of the files that FILE-SPEC names which match SEARCH-STRING.\n"
    "In SEARCH-STRING '?' stands for one character and '*' for any run of characters.\n"
    "FILE-SPEC is an optional directory followed by a file-name pattern, e.g. 'src/*.cpp'.\n"
    "\n"
    "  -c, --case-sensitive    compare letters as typed\n"
    "  -s, --subdirectories    search the subdirectories too\n"
    "  -a, --absolute          take '*' and '?' literally\n"
    "  -f, --file-names-only   list only the header line of each matching file\n"
    "  -n, --line-numbers      begin each result line with its line number\n"
    "      --help              show this help\n"
    "      --version           show the version\n"
    "      --                  end of options (a SEARCH-STRING may then begin with '-')\n";

enum class ExitStatus : int {
  kCompleted = 0,
  kInputCheck = 1,
  kUsage = 2,
};

int Exit(ExitStatus status) {
  return static_cast<int>(status);
}

int UsageError(const char* problem, std::string_view detail = {}) {
  std::fprintf(stderr, "tessik-batch: %s%.*s\n", problem, static_cast<int>(detail.size()),
               detail.data());
  std::fputs(kUsage, stderr);
  return Exit(ExitStatus::kUsage);
}

bool SetShortOption(char letter, tessik::SearchOptions& options) {
  switch (letter) {
    case 'c':
      options.caseSensitive = 1;
      return true;
    case 's':
      options.searchSubdirectories = 1;
      return true;
    case 'a':
      options.absoluteSearchString = 1;
      return true;
    case 'f':
      options.fileNamesOnly = 1;
      return true;
    case 'n':
      options.displayLineNumbers = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  tessik::os::RaiseOpenFileLimit();
  tessik::SearchOptions options;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-')
      break;  // the first operand ("-" alone included)
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return Exit(ExitStatus::kCompleted);
    }
    if (arg == "--version") {
      std::puts("tessik-batch " TESSIK_VERSION);
      return Exit(ExitStatus::kCompleted);
    }
    if (arg == "--case-sensitive") {
      options.caseSensitive = 1;
    } else if (arg == "--subdirectories") {
      options.searchSubdirectories = 1;
    } else if (arg == "--absolute") {
      options.absoluteSearchString = 1;
    } else if (arg == "--file-names-only") {
      options.fileNamesOnly = 1;
    } else if (arg == "--line-numbers") {
      options.displayLineNumbers = 1;
    } else if (arg[1] == '-') {
      return UsageError("unknown option ", arg);
    } else {
      for (char letter : arg.substr(1)) {
        if (!SetShortOption(letter, options))
          return UsageError("unknown option -", {&letter, 1});
      }
    }
  }
  if (argc - at != 2)
    return UsageError("expected SEARCH-STRING and FILE-SPEC");

  auto state = std::make_unique<tessik::SearchState>();
  tessik::ConsoleSurface console(argv[at], argv[at + 1], options);
  const tessik::SearchOutcome outcome = tessik::RunSearch(*state, console);
  if (!console.Flush()) {
    std::fprintf(stderr, "tessik-batch: writing the results failed: %s\n", std::strerror(errno));
  }
  return outcome == tessik::SearchOutcome::kCompleted ? Exit(ExitStatus::kCompleted)
                                                      : Exit(ExitStatus::kInputCheck);
}
