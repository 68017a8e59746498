// Opens the file of the selected result line in the editor, as a process of its own that
// the program neither waits for nor keeps track of.
#pragma once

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

// Looks up the file of the selected line (`selectedLine`, as the result list answers the
// query of its selection); a line of no file, or no selection (LIT_NONE), opens nothing. A
// failed start shows nothing either.
void LaunchEditor(int selectedLine, const FileIndex& fileIndex);

// Opens a folder with the same program, in the same way: its path the one argument, a
// failure silent.
void LaunchFolder(std::string_view folder);

}  // namespace tessik
