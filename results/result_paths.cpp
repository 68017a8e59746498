#include "results/result_paths.h"

namespace tessik {

std::string AbsolutePath(std::string_view directory, std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::string joined;
  if (!absolute && !directory.empty()) {
    joined.assign(directory);
    joined += '/';
  }
  joined += path;
  std::string tidy;
  tidy.reserve(joined.size());
  const bool rooted = !joined.empty() && joined.front() == '/';
  std::size_t at = 0;
  // "/home/u" with "./src//a.c" joins to "/home/u/./src//a.c" and comes out as "/home/u/src/a.c".
  // A trailing slash yields one last empty component, which is dropped.
  while (at <= joined.size()) {
    std::size_t end = joined.find('/', at);
    if (end == std::string::npos)
      end = joined.size();
    const std::string_view component = std::string_view(joined).substr(at, end - at);
    if (!component.empty() && component != ".") {
      if (!tidy.empty() || rooted)
        tidy += '/';
      tidy += component;
    }
    at = end + 1;
  }
  // Nothing was kept: "/./" gives "/", two empty arguments give ".".
  if (tidy.empty())
    return std::string(1, rooted ? '/' : '.');
  return tidy;
}

std::string ContainingDirectory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

std::string FileUrl(std::string_view absolutePath) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolutePath.size() * 3);
  for (const char byte : absolutePath) {
    // Unsigned, because a negative char would index outside kHex; byte 0xC3 becomes "%C3".
    const auto value = static_cast<unsigned char>(byte);
    const bool plain = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
                       (value >= '0' && value <= '9') || value == '-' || value == '.' ||
                       value == '_' || value == '~' || value == '/';
    if (plain) {
      url += byte;
    } else {
      url += '%';
      url += kHex[value >> 4];
      url += kHex[value & 0x0F];
    }
  }
  return url;
}

}  // namespace tessik
