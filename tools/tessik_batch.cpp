// tessik-batch: one search without a window, for scripts and benchmarks.
//
//   tessik-batch [-c] [-s] [-a] [-f] [-n] SEARCH-STRING FILE-SPEC
//
// Exit status, as scripts expect of a search tool: 0 when at least one file was listed,
// 1 when nothing matched, 2 whenever something went wrong (anything said on standard
// error: a usage error, an empty or too long operand, an invalid search string, a file
// or a directory that could not be read, a failed write). Every line on standard error
// begins with "tessik-batch: ".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/allocation.h"
#include "platform/os.h"
#include "search/limits.h"
#include "search/search_run.h"
#include "tools/console_sink.h"

namespace {

constexpr const char* kUsage =
    "usage: tessik-batch [-c] [-s] [-a] [-f] [-n] SEARCH-STRING FILE-SPEC\n";

// The five options, one for each check box of the dialog: each has a letter and a name.
struct Option {
  char letter;
  const char* name;
  int tessik::SearchOptions::*flag;
  const char* help;
};

constexpr Option kOptions[] = {
    {'c', "--case-sensitive", &tessik::SearchOptions::caseSensitive, "compare letters as typed"},
    {'s', "--subdirectories", &tessik::SearchOptions::searchSubdirectories,
     "search the subdirectories too"},
    {'a', "--absolute", &tessik::SearchOptions::absoluteSearchString, "take '*' and '?' literally"},
    {'f', "--file-names-only", &tessik::SearchOptions::fileNamesOnly,
     "list only the header line of each matching file"},
    {'n', "--line-numbers", &tessik::SearchOptions::displayLineNumbers,
     "begin each result line with its line number"},
};

constexpr const char* kHelpIntro =
    "Lists the lines of the files that FILE-SPEC names which match SEARCH-STRING.\n"
    "In SEARCH-STRING '?' stands for one character and '*' for any run of characters.\n"
    "FILE-SPEC is an optional directory followed by a file-name pattern, e.g. 'src/*.cpp'.\n"
    "\n";

constexpr const char* kHelpRest =
    "      --help              show this help\n"
    "      --version           show the version\n"
    "      --                  end of options (a SEARCH-STRING may then begin with '-')\n"
    "\n"
    "SEARCH-STRING and FILE-SPEC hold at most 127 bytes each. The file that standard output\n"
    "goes to is never read. On a terminal each file's lines appear as soon as it is read.\n"
    "\n"
    "Exit status: 0 if at least one file was listed, 1 if nothing matched, 2 if anything\n"
    "went wrong (a message on standard error: a usage error, an empty or invalid operand,\n"
    "a file or a directory that could not be read, a failed write of the results).\n";

enum class ExitStatus : int {
  kListed = 0,
  kNothingListed = 1,
  kTrouble = 2,
};

int Exit(ExitStatus status) {
  return static_cast<int>(status);
}

int UsageError(const char* problem, std::string_view detail = "") {
  std::fprintf(stderr, "tessik-batch: %s%.*s\ntessik-batch: %s", problem,
               static_cast<int>(detail.size()), detail.data(), kUsage);
  return Exit(ExitStatus::kTrouble);
}

// The exit status of a search that passed its input checks, from its summary alone.
int ExitStatusOf(const tessik::SearchSummary& summary) {
  if (summary.Troubled())
    return Exit(ExitStatus::kTrouble);
  return summary.filesListed > 0 ? Exit(ExitStatus::kListed) : Exit(ExitStatus::kNothingListed);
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

constexpr std::string_view kOwnOutput = "input file is also the output: ";

// The option of that letter (short == true) or name, or none.
const Option* FindOption(std::string_view key, bool isShort) {
  for (const Option& option : kOptions) {
    if (isShort ? key.size() == 1 && key[0] == option.letter : key == option.name)
      return &option;
  }
  return nullptr;
}

void PrintHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(kHelpIntro, stdout);
  for (const Option& option : kOptions)
    std::printf("  -%c, %-20s%s\n", option.letter, option.name, option.help);
  std::fputs(kHelpRest, stdout);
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
      PrintHelp();
      if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tessik-batch: cannot write the help: %s\n", std::strerror(errno));
        return Exit(ExitStatus::kTrouble);
      }
      return Exit(ExitStatus::kListed);
    }
    if (arg == "--version") {
      std::fputs("tessik-batch " TESSIK_VERSION "\n", stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tessik-batch: cannot write the version: %s\n", std::strerror(errno));
        return Exit(ExitStatus::kTrouble);
      }
      return Exit(ExitStatus::kListed);
    }
    if (arg[1] == '-') {
      const Option* option = FindOption(arg, false);
      if (option == nullptr)
        return UsageError("unknown option ", arg);
      options.*option->flag = 1;
      continue;
    }
    for (const char& letter : arg.substr(1)) {  // a cluster such as -sn
      const Option* option = FindOption({&letter, 1}, true);
      if (option == nullptr)
        return UsageError("unknown option -", {&letter, 1});
      options.*option->flag = 1;
    }
  }
  if (argc - at != 2)
    return UsageError("expected SEARCH-STRING and FILE-SPEC");
  if (TooLong(argv[at]))
    return UsageError("the search string is longer than 127 bytes");
  if (TooLong(argv[at + 1]))
    return UsageError("the file specification is longer than 127 bytes");

  // The search's buffers come first; without them there is nothing to search with. They
  // are had without an exception: under a tight limit on memory the runtime may have had
  // none for the exceptions themselves, and a throw would end the program on a signal.
  const tessik::HeapPointer<tessik::SearchState> state =
      tessik::MakeWithoutException<tessik::SearchState>(std::nothrow);
  if (state == nullptr || !state->reader.HasBuffer()) {
    static constexpr std::string_view kNoMemory = "tessik-batch: Unable to Allocate Memory.\n";
    static_cast<void>(write(STDERR_FILENO, kNoMemory.data(), kNoMemory.size()));
    return Exit(ExitStatus::kTrouble);
  }
  struct stat output;
  if (fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode))
    state->excludedFile = tessik::ExcludedFile{output.st_dev, output.st_ino, kOwnOutput};
  tessik::ConsoleSink console;
  const tessik::SearchRequest request{argv[at], argv[at + 1], options};
  if (tessik::RunSearch(*state, request, console) == tessik::SearchOutcome::kStoppedAtInputCheck)
    return Exit(ExitStatus::kTrouble);
  return ExitStatusOf(*console.Summary());
}
