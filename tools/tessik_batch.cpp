// tessik-batch: one search without a window, for scripts and benchmarks.
//
//   tessik-batch [-c] [-s] [-a] [-f] [-n] SEARCH-STRING FILE-SPEC
//
// Exit status, as scripts expect of a search tool: 0 when at least one file was listed,
// 1 when nothing matched, 2 whenever something went wrong (anything said on standard
// error: a usage error, an empty or too long operand, an invalid search string, a file
// that could not be opened, a failed write).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/os.h"
#include "search/limits.h"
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
    "      --                  end of options (a SEARCH-STRING may then begin with '-')\n"
    "\n"
    "SEARCH-STRING and FILE-SPEC hold at most 127 bytes each. The file that standard output\n"
    "goes to is never read. On a terminal each file's lines appear as soon as it is read.\n"
    "\n"
    "Exit status: 0 if at least one file was listed, 1 if nothing matched, 2 if anything\n"
    "went wrong (a message on standard error: a usage error, an empty or invalid operand,\n"
    "a file that could not be opened, a failed write of the results).\n";

enum class ExitStatus : int {
  kListed = 0,
  kNothingListed = 1,
  kTrouble = 2,
};

int Exit(ExitStatus status) {
  return static_cast<int>(status);
}

int UsageError(const char* problem, std::string_view detail = {}) {
  std::fprintf(stderr, "tessik-batch: %s%.*s\n", problem, static_cast<int>(detail.size()),
               detail.data());
  std::fputs(kUsage, stderr);
  return Exit(ExitStatus::kTrouble);
}

// An operand longer than an entry field holds would be cut, and the search would answer a
// question that was not asked.
static_assert(tessik::kMaxInputBytes == 127, "the usage messages name the limit");
bool TooLong(const char* operand) {
  return std::strlen(operand) > tessik::kMaxInputBytes;
}

// A closed standard output or error keeps its number taken, by /dev/null opened read-only:
// a file that the walk opens would otherwise get it, and a write there still fails with
// EBADF as it would on the closed stream.
void HoldClosedStandardStreams() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

constexpr std::string_view kOwnOutput = "tessik-batch: input file is also the output: ";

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
  HoldClosedStandardStreams();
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
      if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tessik-batch: cannot write the help: %s\n", std::strerror(errno));
        return Exit(ExitStatus::kTrouble);
      }
      return Exit(ExitStatus::kListed);
    }
    if (arg == "--version") {
      std::puts("tessik-batch " TESSIK_VERSION);
      return Exit(ExitStatus::kListed);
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
  if (TooLong(argv[at]))
    return UsageError("the search string is longer than 127 bytes");
  if (TooLong(argv[at + 1]))
    return UsageError("the file specification is longer than 127 bytes");

  auto state = std::make_unique<tessik::SearchState>();
  // Nothing here leads from a line back to its file.
  state->keepFileIndex = false;
  struct stat output;
  if (fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode))
    state->excludedFile = tessik::ExcludedFile{output.st_dev, output.st_ino, kOwnOutput};
  tessik::ConsoleSurface console(argv[at], argv[at + 1], options);
  tessik::RunSearch(*state, console);
  console.Flush();
  if (console.MessagesShown())
    return Exit(ExitStatus::kTrouble);
  return state->noMatchesYet == 0 ? Exit(ExitStatus::kListed) : Exit(ExitStatus::kNothingListed);
}
