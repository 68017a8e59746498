// The forms a listed file's path takes outside the window: absolute, its folder, and a
// file URL. Paths are bytes; nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace tessik {

// `path` as listed, resolved against the directory the search ran in: "." components and
// doubled separators dropped, ".." kept (a link may stand where it leads). An absolute
// `path` stays as it is but for the same tidying; an empty `directory` leaves a relative
// one relative.
std::string AbsolutePath(std::string_view directory, std::string_view path);

// The folder that holds `path`: all before its last "/" ("/" for a file in the root, "."
// for a bare name).
std::string ContainingDirectory(std::string_view path);

// "file://" and the path with every byte but letters, digits, "-._~" and "/" written as
// %XX, as a URI list wants it.
std::string FileUrl(std::string_view absolutePath);

}  // namespace tessik
