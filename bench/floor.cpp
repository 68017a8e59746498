// What reading a tree costs on this machine, and nothing more: the same walk as a search
// (readdir, subdirectories first, hidden entries and non-regular files left out), read(2) of
// every file into one reused page-aligned buffer, one memmem per block. No output.
//
//   tessik-floor NEEDLE DIRECTORY
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kBlock = std::size_t{256} * 1024;
char* block;
const char* needle;
std::size_t needleLength;
long hits;

void ReadFile(int directory, const char* name) {
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return;
  ssize_t got;
  while ((got = read(fd, block, kBlock)) > 0) {
    if (memmem(block, static_cast<std::size_t>(got), needle, needleLength) != nullptr)
      ++hits;
  }
  close(fd);
}

void Walk(const std::string& path) {
  DIR* stream = opendir(path.c_str());
  if (stream == nullptr)
    return;
  const int fd = dirfd(stream);
  std::string files;  // names, each ended by a NUL, read after the subdirectories
  while (const dirent* entry = readdir(stream)) {
    if (entry->d_name[0] == '.')
      continue;
    if (entry->d_type == DT_DIR) {
      Walk(path + "/" + entry->d_name);
    } else if (entry->d_type == DT_REG) {
      files.append(entry->d_name).push_back('\0');
    }
  }
  for (std::size_t at = 0; at < files.size(); at += std::strlen(files.c_str() + at) + 1) {
    ReadFile(fd, files.c_str() + at);
  }
  closedir(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tessik-floor NEEDLE DIRECTORY\n", stderr);
    return 2;
  }
  block = static_cast<char*>(std::aligned_alloc(4096, kBlock));
  needle = argv[1];
  needleLength = std::strlen(needle);
  Walk(argv[2]);
  std::printf("%ld blocks hold the needle\n", hits);
  return 0;
}
