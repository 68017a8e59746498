#include "results/editor_launch.h"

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

void LaunchEditor(int selectedLine, const FileIndex& fileIndex) {
  const FileEntry* entry = FindFileEntry(fileIndex, selectedLine);
  if (entry == nullptr)
    return;
  editorStartData.Length = 60;
  editorStartData.Related = SSF_RELATED_CHILD;
  editorStartData.FgBg = SSF_FGBG_FORE;
  editorStartData.TraceOpt = SSF_TRACEOPT_NONE;
  editorStartData.PgmTitle = FileName(editorProgram);
  editorStartData.PgmName = editorProgram;
  editorStartData.PgmInputs = entry->path.c_str();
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
  // A start that fails stays silent: the user sees no editor and may try again.
  static_cast<void>(DosStartSession(&editorStartData, &editorSessionId, &editorProcessId));
}

}  // namespace tessik
