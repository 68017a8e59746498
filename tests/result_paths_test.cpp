// A listed path as the world outside the window wants it: absolute, its folder, a file URL.
#include "results/result_paths.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace tessik {
namespace {

TEST(ResultPaths, ResolveAgainstTheSearchDirectoryWithoutTouchingTheFileSystem) {
  struct Case {
    const char* directory;
    const char* path;
    const char* absolute;
    const char* folder;
  };
  // Single dots and doubled slashes go, but `..` stays: dropping it with the name before it could
  // be wrong if that name were a symbolic link. An empty directory leaves the path relative, and
  // its folder is then ".".
  const Case cases[] = {
      {"/home/u/src", "./sub dir/a.txt", "/home/u/src/sub dir/a.txt", "/home/u/src/sub dir"},
      {"/home/u/src", "doc/./x.txt", "/home/u/src/doc/x.txt", "/home/u/src/doc"},
      {"/home/u/src", "../other/y.c", "/home/u/src/../other/y.c", "/home/u/src/../other"},
      {"/home/u/src", "/etc//passwd", "/etc/passwd", "/etc"},
      {"/", "./top.txt", "/top.txt", "/"},
      {"", "./rel.txt", "rel.txt", "."},
  };
  for (const Case& row : cases) {
    const std::string absolute = AbsolutePath(row.directory, row.path);
    EXPECT_EQ(absolute, row.absolute) << row.path;
    EXPECT_EQ(ContainingDirectory(absolute), row.folder) << row.path;
  }
}

TEST(ResultPaths, FileUrlsEscapeEveryByteButTheUnreservedOnes) {
  // A percent sign is itself escaped, so "%c" becomes "%25c", and the lone byte ff is escaped like
  // the valid UTF-8 pair before it.
  EXPECT_EQ(FileUrl("/a b/%c#?\xc3\xa9\xff.txt"), "file:///a%20b/%25c%23%3F%C3%A9%FF.txt");
  EXPECT_EQ(FileUrl("/A-z_0.9~/"), "file:///A-z_0.9~/");
}

TEST(ResultPaths, TextThatIsNotUtf8IsCopiedAsLatin1) {
  std::string out = "x";
  // Valid UTF-8 is appended unchanged. In the next call byte e9 makes the text invalid, so e9
  // becomes c3 a9 and 80 becomes c2 80.
  AppendAsUtf8(out, "caf\xc3\xa9");
  AppendAsUtf8(out, "caf\xe9\x80");
  EXPECT_EQ(out,
            "xcaf\xc3\xa9"
            "caf\xc3\xa9\xc2\x80");
}

}  // namespace
}  // namespace tessik
