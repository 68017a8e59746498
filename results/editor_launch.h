// Opens the file of the selected result line in the editor, as a process of its own that
// the program never waits for; the caller learns how the start went, and watches the
// editor to say when it could not open the file.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/dos_session.h"
#include "results/file_index.h"

namespace tessik {

// The editor, chosen when the program is built (CMake cache variable TESSIK_EDITOR).
extern const char* const editorProgram;

// The last launch's record and what the start gave back; overwritten at every launch.
extern STARTDATA editorStartData;
extern char editorObjectBuffer[129];
extern ULONG editorSessionId;
extern PID editorProcessId;

// How a launch went. A started editor may still fail: when it ends with a failure status
// within kEditorFailureWindow, it could not open what it was given (EditorFailed).
struct EditorLaunch {
  enum class Start : int {
    kNothingToOpen = 0,  // no line, or a line of no file, is selected
    kStarted = 1,        // `process` (if not 0) runs, this process's child until reaped
    kNotStarted = 2,     // the editor could not be started at all
  };
  Start start = Start::kNothingToOpen;
  PID process = 0;
  std::string path;  // what the editor was given, as the list shows it
};

// How long after its start an editor that ends with a failure status is taken to have
// failed to open its file (a desktop's opener that finds no application for it ends at
// once with status 3 or 4); one that ends later ended its own work, and one still running
// by then is never waited for.
inline constexpr std::chrono::seconds kEditorFailureWindow{3};

// Whether an editor that ended so, `after` its start, failed to open its file.
bool EditorFailed(SessionEnd end, std::chrono::steady_clock::duration after);

// What the box says when the editor could not open `path`.
inline constexpr std::string_view kUnableToOpenFile = "Unable to Open File\n";
inline constexpr std::string_view kUnableToOpenFolder = "Unable to Open Folder\n";

// Looks up the file of the selected line (`selectedLine`, as the result list answers the
// query of its selection); a line of no file, or no selection (LIT_NONE), opens nothing.
EditorLaunch LaunchEditor(int selectedLine, const FileIndex& fileIndex);

// Opens a folder with the same program, in the same way: its path the one argument.
EditorLaunch LaunchFolder(std::string_view folder);

}  // namespace tessik
