// Ending the program where it stands, for a close request that must not wait.
#pragma once

namespace pm {

// Ends the process at once with `exitCode`, from wherever the thread is (a search, a message
// box, a read that waits for a server): every window leaves the screen and the display
// server is told so before the process ends, and nothing is unwound. For a program that
// writes nothing, so that ending it loses nothing. The process itself ends as soon as the
// kernel lets it (a read still waiting on a server that stopped answering holds it until
// the server answers); its windows are gone before that.
[[noreturn]] void EndProcessAtOnce(int exitCode);

}  // namespace pm
