#include "results/editor_launch.h"

#include <string>

// The build names the editor (the cache variable TESSIK_EDITOR); it has no other default.
#ifndef TESSIK_EDITOR
#error "TESSIK_EDITOR must name the program that opens a listed file"
#endif

namespace tessik {
namespace {

// The session's title: the editor's file name.
constexpr const char* FileName(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/')
      name = at + 1;
  }
  return name;
}

}  // namespace

const char* const editorProgram = TESSIK_EDITOR;

STARTDATA editorStartData{};
char editorObjectBuffer[129] = {};
ULONG editorSessionId = 0;
PID editorProcessId = 0;

namespace {

// What the last start was given: the record points into it until the next start.
std::string editorArgument;

EditorLaunch StartEditor(std::string_view argument) {
  editorArgument.assign(argument);
  editorStartData.Length = 60;
  editorStartData.Related = SSF_RELATED_CHILD;
  editorStartData.FgBg = SSF_FGBG_FORE;
  editorStartData.TraceOpt = SSF_TRACEOPT_NONE;
  editorStartData.PgmTitle = FileName(editorProgram);
  editorStartData.PgmName = editorProgram;
  editorStartData.PgmInputs = editorArgument.c_str();
  editorStartData.TermQ = nullptr;
  editorStartData.Environment = nullptr;
  editorStartData.InheritOpt = SSF_INHERTOPT_PARENT;
  editorStartData.SessionType = SSF_TYPE_DEFAULT;
  editorStartData.IconFile = nullptr;
  editorStartData.PgmHandle = 0;
  editorStartData.PgmControl = SSF_CONTROL_VISIBLE;
  editorStartData.InitXPos = 30;
  editorStartData.InitYPos = 150;
  editorStartData.InitXSize = 200;
  // InitYSize is never assigned: it keeps the record's first zero.
  editorStartData.Reserved = 0;
  editorStartData.ObjectBuffer = editorObjectBuffer;
  editorStartData.ObjectBuffLen = sizeof editorObjectBuffer;
  EditorLaunch launch;
  launch.path.assign(argument);
  editorProcessId = 0;
  launch.start = DosStartSession(&editorStartData, &editorSessionId, &editorProcessId) == NO_ERROR
                     ? EditorLaunch::Start::kStarted
                     : EditorLaunch::Start::kNotStarted;
  launch.process = editorProcessId;
  return launch;
}

}  // namespace

bool EditorFailed(SessionEnd end, std::chrono::steady_clock::duration after) {
  return end == SessionEnd::kFailed && after <= kEditorFailureWindow;
}

EditorLaunch LaunchEditor(int selectedLine, const FileIndex& fileIndex) {
  const FileEntry* entry = FindFileEntry(fileIndex, selectedLine);
  if (entry == nullptr)
    return {};
  return StartEditor(entry->path);
}

EditorLaunch LaunchFolder(std::string_view folder) {
  return StartEditor(folder);
}

}  // namespace tessik
