#include "fuzz/checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fuzz/reference.h"
#include "platform/allocation.h"
#include "platform/os.h"
#include "search/directory_walk.h"
#include "search/file_scanner.h"
#include "search/line_matcher.h"
#include "search/pattern.h"
#include "search/piece_reader.h"
#include "search/search_state.h"
#include "search/vector_width.h"
#include "shell/search_command.h"
#include "tests/recording_surface.h"

namespace tessik::fuzz {
namespace {

unsigned Byte(std::string_view input, std::size_t at) {
  return static_cast<unsigned char>(input[at]);
}

// What a few bytes of input expand to, so that the fuzzer reaches the long runs that
// hostile searches are made of ('a' x 126 + 'e', a run of 60 '?', "abcdef\n" x 1000): each
// unit is a count byte c, a length byte n and n bytes, which stand for those n bytes c + 1
// times. The text stops at kMaxExpandedBytes.
constexpr std::size_t kMaxExpandedBytes = 1 << 17;

std::string Expanded(std::string_view units) {
  std::string text;
  while (units.size() >= 2 && text.size() < kMaxExpandedBytes) {
    const unsigned count = Byte(units, 0) + 1;
    const std::size_t length = std::min<std::size_t>(Byte(units, 1), units.size() - 2);
    const std::string_view unit = units.substr(2, length);
    for (unsigned i = 0; i < count && text.size() < kMaxExpandedBytes; ++i)
      text += unit;
    units.remove_prefix(2 + length);
  }
  text.resize(std::min(text.size(), kMaxExpandedBytes));
  return text;
}

// Bytes as C would write them, cut short so that a report stays readable.
std::string Show(std::string_view bytes) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < 400; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    }
  }
  if (bytes.size() > 400)
    shown += "...(" + std::to_string(bytes.size()) + " bytes)";
  return shown + "\"";
}

// The first difference between two sequences of texts, or "".
std::string CompareTexts(const char* what, const std::vector<std::string>& got,
                         const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < got.size() || i < expected.size(); ++i) {
    if (i >= got.size())
      return std::string(what) + " #" + std::to_string(i) + ": missing, expected " +
             Show(expected[i]);
    if (i >= expected.size())
      return std::string(what) + " #" + std::to_string(i) + ": " + Show(got[i]) +
             " is one too many";
    if (got[i] != expected[i])
      return std::string(what) + " #" + std::to_string(i) + ": got " + Show(got[i]) +
             ", expected " + Show(expected[i]);
  }
  return {};
}

// In-memory files behind the OS seam's open, read and close, so that no input touches the
// disk and a read can be cut short, interrupted or failed at any byte.
struct FakeFile {
  const char* path;
  int fd;
  std::string_view content;
  bool opens = true;
  std::size_t offset = 0;
  long failAfter = -1;  // read(2) fails with EIO once this many bytes were delivered
};

struct FakeDisk {
  FakeFile files[2] = {{"./a.txt", 901, {}}, {"./b.txt", 902, {}}};
  std::size_t caps[3] = {0, 0, 0};  // cycle of caps on one read; 0: none
  bool interrupt = false;           // every third read fails with EINTR
  int reads = 0;
  int openDescriptors = 0;
  int openDirectories = 0;
};

// The one directory, ".", which lists a.txt and then b.txt. Each open of it is a
// descriptor of its own, with a position of its own, as the kernel has it.
struct FakeDirectory {
  static constexpr int kFirstFd = 800;
  static constexpr int kMostOpen = 8;
  static constexpr const char* kNames[2] = {"a.txt", "b.txt"};
  bool open[kMostOpen] = {};
  int position[kMostOpen] = {};

  static bool Holds(int fd) { return fd >= kFirstFd && fd < kFirstFd + kMostOpen; }
};

FakeDisk disk;
FakeDirectory directory;

FakeFile* FileFor(int fd) {
  for (FakeFile& file : disk.files) {
    if (file.fd == fd)
      return &file;
  }
  return nullptr;
}

int FakeOpenat(int directoryFd, const char* path, int) {
  if ((directoryFd == AT_FDCWD || FakeDirectory::Holds(directoryFd)) &&
      std::strcmp(path, ".") == 0) {
    for (int i = 0; i < FakeDirectory::kMostOpen; ++i) {
      if (!directory.open[i]) {
        directory.open[i] = true;
        directory.position[i] = 0;
        ++disk.openDirectories;
        return FakeDirectory::kFirstFd + i;
      }
    }
    errno = EMFILE;
    return -1;
  }
  for (FakeFile& file : disk.files) {
    // By its whole path, or by its name relative to the directory.
    const bool named = FakeDirectory::Holds(directoryFd) ? std::strcmp(path, file.path + 2) == 0
                                                         : std::strcmp(path, file.path) == 0;
    if (named && file.opens) {
      file.offset = 0;
      ++disk.openDescriptors;
      return file.fd;
    }
  }
  errno = ENOENT;
  return -1;
}

ssize_t FakeRead(int fd, void* buffer, size_t count) {
  const int call = disk.reads++;
  if (disk.interrupt && call % 3 == 2) {
    errno = EINTR;
    return -1;
  }
  FakeFile* file = FileFor(fd);
  if (file == nullptr) {
    errno = EBADF;
    return -1;
  }
  std::size_t limit = file->content.size() - file->offset;
  if (file->failAfter >= 0) {
    if (file->offset >= static_cast<std::size_t>(file->failAfter)) {
      errno = EIO;
      return -1;
    }
    limit = static_cast<std::size_t>(file->failAfter) - file->offset;
  }
  const std::size_t cap = disk.caps[call % 3];
  if (cap != 0 && cap < limit)
    limit = cap;
  if (count > limit)
    count = limit;
  std::memcpy(buffer, file->content.data() + file->offset, count);
  file->offset += count;
  return static_cast<ssize_t>(count);
}

int FakeClose(int fd) {
  if (FakeDirectory::Holds(fd) && directory.open[fd - FakeDirectory::kFirstFd]) {
    directory.open[fd - FakeDirectory::kFirstFd] = false;
    --disk.openDirectories;
    return 0;
  }
  if (FileFor(fd) == nullptr) {
    errno = EBADF;
    return -1;
  }
  --disk.openDescriptors;
  return 0;
}

// One entry a call, so that a listing takes several.
ssize_t FakeGetdents(int fd, void* buffer, size_t size) {
  if (!FakeDirectory::Holds(fd) || !directory.open[fd - FakeDirectory::kFirstFd]) {
    errno = EBADF;
    return -1;
  }
  int& position = directory.position[fd - FakeDirectory::kFirstFd];
  if (position >= 2)
    return 0;
  const char* name = FakeDirectory::kNames[position];
  const std::size_t length = (offsetof(dirent64, d_name) + std::strlen(name) + 1 + 7) / 8 * 8;
  if (size < length) {
    errno = EINVAL;
    return -1;
  }
  auto* entry = static_cast<dirent64*>(buffer);
  entry->d_ino = static_cast<ino64_t>(position) + 1;
  entry->d_off = position + 1;
  entry->d_reclen = static_cast<unsigned short>(length);
  entry->d_type = DT_REG;
  std::strcpy(entry->d_name, name);
  ++position;
  return static_cast<ssize_t>(length);
}

// The one file system, which stores its files.
int FakeFstatfs(int, struct statfs* status) {
  *status = {};
  status->f_type = 0xEF53;
  return 0;
}

int FakeFstat(int fd, struct stat* status) {
  if (FakeDirectory::Holds(fd)) {
    *status = {};
    status->st_mode = S_IFDIR | 0755;
    return 0;
  }
  if (FileFor(fd) == nullptr) {
    errno = EBADF;
    return -1;
  }
  *status = {};
  status->st_mode = S_IFREG | 0644;
  status->st_size = static_cast<off_t>(FileFor(fd)->content.size());
  return 0;
}

os::Calls FakeCalls() {
  os::Calls calls = os::SystemCalls();
  calls.openat = FakeOpenat;
  calls.fstat = FakeFstat;
  calls.read = FakeRead;
  calls.close = FakeClose;
  calls.fstatfs = FakeFstatfs;
  calls.getdents = FakeGetdents;
  return calls;
}

// Fails the allocation at `site` numbered `failAt` (from 0); every other goes through.
struct FailingGate {
  AllocationSite site;
  int failAt;
  bool anySite;  // count every site, not only `site`
  int seen = 0;

  static bool Allow(AllocationSite site, void* context) {
    auto* self = static_cast<FailingGate*>(context);
    if (!self->anySite && site != self->site)
      return true;
    return self->seen++ != self->failAt;
  }
};

// What one search of the two files leaves, as the model has it.
struct ModelSearch {
  ModelSearch(const SearchOptions& options, std::vector<reference::Segment> segments,
              int refuseFrom, int failEntryAt)
      : options(options),
        segments(std::move(segments)),
        refuseFrom(refuseFrom),
        failEntryAt(failEntryAt) {}

  SearchOptions options;
  std::vector<reference::Segment> segments;
  int refuseFrom;   // -1: the list takes every line
  int failEntryAt;  // which file entry gets no memory (from 0); -1: none
  std::vector<std::string> lines;
  std::vector<std::string> events;
  std::vector<FileEntry> entries;
  int appends = 0;
  int entryAttempts = 0;
  int noMatchesYet = 1;
  int firstFile = 1;

  int Append(std::string text) {
    const int call = appends++;
    if (refuseFrom >= 0 && call >= refuseFrom)
      return LIT_MEMERROR;
    lines.push_back(std::move(text));
    return static_cast<int>(lines.size()) - 1;
  }

  // `emptyLines` lines holding only a newline come before `content`: each is a piece of
  // its own whose search copy is empty, which no pattern matches, so the model only counts
  // them.
  void Scan(const std::string& path, std::string_view content, bool opens, long emptyLines) {
    if (!opens) {
      events.push_back("message:Error Opening File\n" + path);
      return;
    }
    events.push_back("status:" + path);
    long counter = emptyLines;
    int lastIndex = 0;
    int entry = -1;
    bool firstMatchInFile = true;
    for (const std::string& piece : reference::FgetsPieces(reference::TextMode(content, true))) {
      ++counter;
      std::string display = piece.substr(0, piece.find('\0'));
      if (!display.empty() && display.back() == '\n')
        display.pop_back();
      const std::string search = options.caseSensitive != 0 ? display : reference::Fold(display);
      if (!reference::Match(search, segments))
        continue;
      noMatchesYet = 0;
      if (firstMatchInFile) {
        if (firstFile == 0 && options.fileNamesOnly == 0)
          Append(" ");
        else
          firstFile = 0;
        firstMatchInFile = false;
        lastIndex = Append("*** File: " + path);
        if (entryAttempts++ == failEntryAt) {
          events.push_back("message:Unable to Allocate Memory.");
          return;
        }
        entries.push_back(FileEntry{path, lastIndex, 0});
        entry = static_cast<int>(entries.size()) - 1;
      }
      if (options.fileNamesOnly == 0) {
        std::string line =
            options.displayLineNumbers != 0 ? reference::LineNumberPrefix(counter) : "";
        lastIndex = Append(line + display);
      }
    }
    events.push_back("clear-selection");
    if (entry >= 0)
      entries[static_cast<std::size_t>(entry)].lastIndex = lastIndex;
  }
};

}  // namespace

std::string CheckPieceReader(std::string_view input) {
  if (input.size() < 7)
    return {};
  static constexpr std::size_t kCapacities[] = {
      256, 257, 258, 300, 511, 512, 1000, 4095, 4096, 4097, PieceReader::kDefaultCapacity};
  const std::size_t capacity = kCapacities[Byte(input, 0) % std::size(kCapacities)];
  const std::string_view content = input.substr(7);

  disk = FakeDisk();
  disk.caps[0] = Byte(input, 1);
  disk.caps[1] = Byte(input, 2);
  disk.caps[2] = Byte(input, 3);
  disk.interrupt = (Byte(input, 4) & 1) != 0;
  FakeFile& file = disk.files[0];
  file.content = content;
  if ((Byte(input, 4) & 2) != 0)
    file.failAfter =
        static_cast<long>(((Byte(input, 5) << 8) | Byte(input, 6)) % (content.size() + 1));

  std::vector<std::string> got;
  bool failed;
  {
    const os::Calls calls = FakeCalls();
    os::ScopedCalls scoped(calls);
    PieceReader reader(capacity);
    reader.Reset(file.fd);
    std::string_view piece;
    // Every piece takes at least one byte of the file.
    while (got.size() <= content.size() && reader.Next(piece))
      got.emplace_back(piece);
    if (reader.Next(piece))
      return "the reader goes on after the end";
    failed = reader.Failed();
  }

  std::vector<std::string> expected;
  if (file.failAfter < 0) {
    expected = reference::FgetsPieces(reference::TextMode(content, true));
  } else {
    expected = reference::FgetsPieces(
        reference::TextMode(content.substr(0, static_cast<std::size_t>(file.failAfter)), false));
    if (!expected.empty() && !reference::IsCompletePiece(expected.back()))
      expected.pop_back();
  }
  const std::string where = " (capacity " + std::to_string(capacity) + ", read caps " +
                            std::to_string(disk.caps[0]) + "/" + std::to_string(disk.caps[1]) +
                            "/" + std::to_string(disk.caps[2]) + ")";
  std::string difference = CompareTexts("piece", got, expected);
  if (!difference.empty())
    return difference + where;
  if (failed != (file.failAfter >= 0))
    return std::string("Failed() is ") + (failed ? "true" : "false") + where;
  return {};
}

std::string CheckPattern(std::string_view input) {
  if (input.size() < 2)
    return {};
  const bool caseSensitive = (Byte(input, 0) & 1) != 0;
  const bool absolute = (Byte(input, 0) & 2) != 0;
  const bool failing = (Byte(input, 0) & 4) != 0;
  std::string_view rest = input.substr(2);
  std::string expanded;
  if ((Byte(input, 0) & 8) != 0) {
    expanded = Expanded(rest);
    rest = expanded;
  }
  const std::size_t newline = rest.find('\n');
  std::string_view text = rest.substr(0, newline);
  text = text.substr(0, text.find('\0')).substr(0, kMaxInputBytes);
  rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  if (text.empty())
    return {};  // the search stops at its input check before it compiles

  char searchText[kInputBufferSize] = {};
  std::memcpy(searchText, text.data(), text.size());
  testing::RecordingSurface dialog;
  CompiledPattern pattern;
  {
    FailingGate gate{AllocationSite::kPatternSegment, failing ? int(Byte(input, 1)) : -1, true};
    ScopedAllocationGate scoped(FailingGate::Allow, &gate);
    CompilePattern(dialog, caseSensitive ? 1 : 0, absolute ? 1 : 0,
                   std::span<char>(searchText, text.size()), pattern);
  }

  const std::string folded = caseSensitive ? std::string(text) : reference::Fold(text);
  std::vector<reference::Segment> expected = reference::Compile(folded, absolute);
  std::vector<std::string> expectedMessages;
  if (failing && int(Byte(input, 1)) < reference::AllocationsFor(expected)) {
    expected.clear();
    expectedMessages.push_back("Unable to Allocate Memory.");
  } else if (expected.empty()) {
    expectedMessages.push_back("Invalid Search String Specified.");
  }

  if (std::string_view(searchText, text.size()) != folded)
    return "search text after compiling: got " + Show({searchText, text.size()}) + ", expected " +
           Show(folded);
  std::string difference = CompareTexts("message", dialog.messages, expectedMessages);
  if (!difference.empty())
    return difference;
  std::vector<reference::Segment> got;
  for (const PatternSegment& segment : pattern.segments)
    got.push_back({segment.literal, segment.skipCount, segment.afterStar});
  if (got != expected) {
    std::string report = "segments of " + Show(folded) + ": got";
    auto describe = [](const reference::Segment& s) {
      return std::string(s.afterStar ? " *" : " ") +
             (s.skipCount == 0 ? Show(s.literal) : "?" + std::to_string(s.skipCount));
    };
    for (const auto& s : got)
      report += describe(s);
    report += ", expected";
    for (const auto& s : expected)
      report += describe(s);
    return report;
  }

  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string line =
        caseSensitive ? std::string(rest.substr(0, end)) : reference::Fold(rest.substr(0, end));
    const bool ours = MatchLine(line, pattern);
    if (ours != reference::Match(line, expected))
      return "line " + Show(line) + " against " + Show(folded) + ": MatchLine says " +
             (ours ? "matched" : "not matched");
    if (end == std::string_view::npos)
      break;
    rest = rest.substr(end + 1);
  }
  return {};
}

namespace {

// What one input of the scan target asks for: the options, the search string and the two
// files' contents, and the faults to put in the way.
struct ScanInput {
  // The input expanded from repeat units, when it is: text, contentA and contentB are views
  // into it then. On the heap, so that a move leaves the views valid.
  std::unique_ptr<const std::string> expanded;
  SearchOptions options;
  bool aFailsToOpen = false;
  bool noFirstEntry = false;
  int refuseFrom = -1;
  std::size_t cap = 0;  // the most one read gives
  std::string_view text;
  std::string_view contentA;
  std::string fileA;  // contentA after its run of empty lines
  long emptyLines = 0;
  std::string_view contentB;
};

std::optional<ScanInput> ParseScanInput(std::string_view input) {
  if (input.size() < 4)
    return std::nullopt;
  ScanInput scan;
  const unsigned flags = Byte(input, 0);
  scan.options.caseSensitive = flags & 1;
  scan.options.absoluteSearchString = (flags >> 1) & 1;
  scan.options.fileNamesOnly = (flags >> 2) & 1;
  scan.options.displayLineNumbers = (flags >> 3) & 1;
  // Reading 100,000 pieces is slow beside everything else here, so the long run is kept to
  // one input in 32.
  const bool longRun = (flags & 0x10) != 0 && (Byte(input, 3) >> 4) == 0xF;
  scan.aFailsToOpen = (flags & 0x20) != 0;
  scan.noFirstEntry = (flags & 0x40) != 0;
  scan.refuseFrom = (flags & 0x80) != 0 ? int(Byte(input, 3) % 16) : -1;
  scan.cap = Byte(input, 2);

  std::string_view rest = input.substr(4);
  if ((Byte(input, 3) >> 4) == 0xE) {
    scan.expanded = std::make_unique<const std::string>(Expanded(rest));
    rest = *scan.expanded;
  }
  const std::size_t newline = rest.find('\n');
  std::string_view text = rest.substr(0, newline);
  scan.text = text.substr(0, text.find('\0')).substr(0, kMaxInputBytes);
  if (scan.text.empty() || newline == std::string_view::npos)
    return std::nullopt;
  rest = rest.substr(newline + 1);
  const std::size_t cut = rest.size() * Byte(input, 1) / 255;
  scan.contentA = rest.substr(0, cut);
  scan.emptyLines = longRun ? 99990 + long(Byte(input, 3) & 0xF) : 0;
  scan.fileA = std::string(static_cast<std::size_t>(scan.emptyLines), '\n');
  scan.fileA += scan.contentA;
  scan.contentB = rest.substr(cut);
  return scan;
}

// What the dialog must show for the input, as the model has it.
ModelSearch ModelOf(const ScanInput& scan) {
  const SearchOptions& options = scan.options;
  const std::string folded =
      options.caseSensitive != 0 ? std::string(scan.text) : reference::Fold(scan.text);
  ModelSearch model{options, reference::Compile(folded, options.absoluteSearchString != 0),
                    scan.refuseFrom, scan.noFirstEntry ? 0 : -1};
  model.events = {"read:101",  "read:102",  "pointer:wait", "status:Searching", "check:104",
                  "check:109", "check:110", "check:111",    "check:115"};
  if (model.segments.empty())
    model.events.push_back("message:Invalid Search String Specified.");
  model.events.push_back("empty-list");
  model.Scan("./a.txt", scan.contentA, !scan.aFailsToOpen, scan.emptyLines);
  model.Scan("./b.txt", scan.contentB, true, 0);
  if (model.noMatchesYet != 0)
    model.Append("***** No Matches Found *****");
  model.events.push_back("status:### Search Completed ###");
  model.events.push_back("end-results");
  model.events.push_back("pointer:arrow");
  return model;
}

std::string CompareFileIndex(const std::vector<FileEntry>& got,
                             const std::vector<FileEntry>& expected) {
  if (got.size() != expected.size()) {
    return "file index holds " + std::to_string(got.size()) + " entries, expected " +
           std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    const FileEntry& a = got[i];
    const FileEntry& b = expected[i];
    if (a.path != b.path || a.firstIndex != b.firstIndex || a.lastIndex != b.lastIndex) {
      return "entry #" + std::to_string(i) + ": got " + a.path + " " +
             std::to_string(a.firstIndex) + ".." + std::to_string(a.lastIndex) + ", expected " +
             b.path + " " + std::to_string(b.firstIndex) + ".." + std::to_string(b.lastIndex);
    }
  }
  return {};
}

// The engine: a whole search of "*.txt" in a directory that lists a.txt, then b.txt, held
// against the model; the first difference, or nothing.
std::string SearchAgainstModel(const ScanInput& scan, const ModelSearch& model,
                               SearchState& state) {
  testing::RecordingSurface dialog;
  dialog.searchString = scan.text;
  dialog.fileSpec = "*.txt";
  dialog.Tick(IDC_CASE_SENSITIVE, scan.options.caseSensitive);
  dialog.Tick(IDC_ABSOLUTE, scan.options.absoluteSearchString);
  dialog.Tick(IDC_FILE_NAMES_ONLY, scan.options.fileNamesOnly);
  dialog.Tick(IDC_LINE_NUMBERS, scan.options.displayLineNumbers);
  dialog.refuseFrom = scan.refuseFrom;
  disk = FakeDisk();
  disk.caps[0] = disk.caps[1] = disk.caps[2] = scan.cap;
  disk.files[0].content = scan.fileA;
  disk.files[0].opens = !scan.aFailsToOpen;
  disk.files[1].content = scan.contentB;
  {
    const os::Calls calls = FakeCalls();
    os::ScopedCalls scopedCalls(calls);
    FailingGate gate{AllocationSite::kFileEntry, scan.noFirstEntry ? 0 : -1, false};
    ScopedAllocationGate scopedGate(FailingGate::Allow, &gate);
    SearchCommand(state, dialog);
  }

  std::string difference = CompareTexts("list line", dialog.lines, model.lines);
  if (difference.empty())
    difference = CompareTexts("dialog call", dialog.events, model.events);
  if (difference.empty())
    difference = CompareFileIndex(dialog.fileIndex.entries, model.entries);
  if (difference.empty() && state.noMatchesYet != model.noMatchesYet)
    difference = "noMatchesYet is " + std::to_string(state.noMatchesYet);
  if (difference.empty() && disk.openDescriptors != 0)
    difference = std::to_string(disk.openDescriptors) + " files left open";
  if (difference.empty() && disk.openDirectories != 0)
    difference = std::to_string(disk.openDirectories) + " directories left open";
  if (difference.empty() && !state.pattern.segments.empty())
    difference = "the pattern outlives the search";
  return difference;
}

}  // namespace

std::string CheckScanFile(std::string_view input) {
  const std::optional<ScanInput> scan = ParseScanInput(input);
  if (!scan.has_value())
    return {};
  const ModelSearch model = ModelOf(*scan);
  // With the block searches as this processor runs them and, where it has wide vectors,
  // again with the narrow ones that other processors take.
  static const std::unique_ptr<SearchState> state = std::make_unique<SearchState>();
  const bool wide = WideVectorsEnabled();
  std::string difference = SearchAgainstModel(*scan, model, *state);
  if (!difference.empty())
    return difference + (wide ? " (wide vector paths)" : " (narrow vector paths)");
  if (wide) {
    ScopedNarrowVectors narrow;
    difference = SearchAgainstModel(*scan, model, *state);
    if (!difference.empty())
      return difference + " (narrow vector paths)";
  }
  return {};
}

std::string CheckSplitFileSpec(std::string_view input) {
  if (input.empty())
    return {};  // the search stops at its input check before it splits
  // A buffer of exactly the input's size, so that the sanitizer sees any read past it.
  const std::unique_ptr<char[]> bytes = std::make_unique<char[]>(input.size());
  std::memcpy(bytes.get(), input.data(), input.size());
  const std::string_view spec(bytes.get(), input.size());
  const FileSpecParts parts = SplitFileSpec(spec);

  const auto inside = [&](std::string_view part) {
    return part.empty() ||
           (part.data() >= spec.data() && part.data() + part.size() <= spec.data() + spec.size());
  };
  if (!inside(parts.directory) && parts.directory != ".")
    return "the directory points outside the input";
  if (!inside(parts.pattern))
    return "the name pattern points outside the input";
  if (parts.directory.empty())
    return "the directory is empty";
  if (spec.size() <= kMaxInputBytes && parts.directory.size() > kMaxInputBytes)
    return "the directory is longer than its field";
  const auto [directory, pattern] = reference::SplitFileSpec(spec);
  if (parts.directory != directory || parts.pattern != pattern)
    return "split of " + Show(spec) + ": got " + Show(parts.directory) + " and " +
           Show(parts.pattern) + ", expected " + Show(directory) + " and " + Show(pattern);
  return {};
}

}  // namespace tessik::fuzz
