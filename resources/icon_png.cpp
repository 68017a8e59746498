// Writes the program's icon at one of the small sizes desktops ask for, as a PNG file for
// the icon theme, from the same XPM picture the window shows. (The larger sizes are
// rendered from the scalable drawing of that picture.)
//
//   tessik_icon_png SIZE OUTPUT.png
//
// The picture is scaled by nearest neighbour only, so every pel of the output has one of the
// picture's own colours: sizes that are whole multiples or halves of 32 stay perfectly crisp,
// and the others (24) repeat or drop whole pels evenly, never blending two colours.
//
// It is a build-time tool, so it needs no image library: the PNG is an indexed-colour image
// whose pixel data is stored in uncompressed deflate blocks (a few tens of kilobytes at most).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/tessik.xpm"

namespace {

constexpr int kMinSize = 8;
constexpr int kMaxSize = 1024;
constexpr std::size_t kMaxStoredBlock = 65535;  // the most one stored deflate block holds

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Colour&) const = default;
};

// The picture as colours, row by row, read from the XPM text ("W H NCOLORS 1", then one
// "<char> c #RRGGBB" or "<char> c None" line per colour, then H rows of W characters).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Colour> pels;
};

std::optional<Colour> ParseColour(std::string_view spec) {
  if (spec == "None")
    return Colour{};
  if (spec.size() != 7 || spec[0] != '#')
    return std::nullopt;
  const unsigned long rgb = std::strtoul(std::string(spec.substr(1)).c_str(), nullptr, 16);
  return Colour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
}

std::optional<Picture> ReadXpm(const char* const* xpm) {
  Picture picture;
  int colours = 0;
  int charsPerPel = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &picture.width, &picture.height, &colours, &charsPerPel) !=
          4 ||
      charsPerPel != 1 || picture.width <= 0 || picture.height <= 0)
    return std::nullopt;
  std::array<std::optional<Colour>, 256> byChar{};
  for (int i = 1; i <= colours; ++i) {
    const std::string_view line = xpm[i];
    if (line.size() < 5 || line.substr(1, 3) != " c ")
      return std::nullopt;
    byChar[static_cast<unsigned char>(line[0])] = ParseColour(line.substr(4));
  }
  for (int y = 0; y < picture.height; ++y) {
    const std::string_view row = xpm[1 + colours + y];
    if (row.size() != static_cast<std::size_t>(picture.width))
      return std::nullopt;
    for (char c : row) {
      const std::optional<Colour>& colour = byChar[static_cast<unsigned char>(c)];
      if (!colour)
        return std::nullopt;
      picture.pels.push_back(*colour);
    }
  }
  return picture;
}

// Nearest neighbour, sampled at the centre of each output pel.
Picture Scale(const Picture& from, int size) {
  Picture to{size, size, {}};
  to.pels.reserve(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    const int fromY = (2 * y + 1) * from.height / (2 * size);
    for (int x = 0; x < size; ++x) {
      const int fromX = (2 * x + 1) * from.width / (2 * size);
      to.pels.push_back(from.pels[static_cast<std::size_t>(fromY) * from.width + fromX]);
    }
  }
  return to;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& png, const char (&type)[5],
              const std::vector<std::uint8_t>& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian(png, Crc32(&png[typeAt], 4 + data.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kMaxStoredBlock, raw.size() - at);
    const bool last = at + length == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;  // Adler-32 of the raw bytes
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(out, (b << 16) | a);
  return out;
}

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  std::vector<Colour> palette;
  std::vector<std::uint8_t> indices;
  indices.reserve(picture.pels.size());
  for (const Colour& pel : picture.pels) {
    std::size_t index = 0;
    while (index < palette.size() && !(palette[index] == pel))
      ++index;
    if (index == palette.size())
      palette.push_back(pel);
    indices.push_back(static_cast<std::uint8_t>(index));
  }
  // The XPM has at most 16 colours and None; four bits a pel whenever they fit.
  const int bits = palette.size() <= 16 ? 4 : 8;
  const int pelsPerByte = 8 / bits;

  std::vector<std::uint8_t> raw;  // each row: filter type 0, then the packed indices
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < picture.width; x += pelsPerByte) {
      std::uint8_t byte = 0;
      for (int k = 0; k < pelsPerByte; ++k) {
        const std::uint8_t index =
            x + k < picture.width ? indices[static_cast<std::size_t>(y) * picture.width + x + k]
                                  : 0;
        byte = static_cast<std::uint8_t>(byte | (index << (8 - bits * (k + 1))));
      }
      raw.push_back(byte);
    }
  }

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(picture.width));
  PutBigEndian(header, static_cast<std::uint32_t>(picture.height));
  header.insert(header.end(), {static_cast<std::uint8_t>(bits), 3, 0, 0, 0});  // indexed colour
  PutChunk(png, "IHDR", header);
  std::vector<std::uint8_t> colours, alphas;
  for (const Colour& colour : palette) {
    colours.insert(colours.end(), {colour.red, colour.green, colour.blue});
    alphas.push_back(colour.alpha);
  }
  PutChunk(png, "PLTE", colours);
  PutChunk(png, "tRNS", alphas);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < kMinSize || size > kMaxSize) {
    std::fputs("usage: tessik_icon_png SIZE OUTPUT.png\n", stderr);
    return 2;
  }
  const std::optional<Picture> picture = ReadXpm(tessik_icon_xpm);
  if (!picture) {
    std::fputs("tessik_icon_png: the icon's XPM text is malformed\n", stderr);
    return 1;
  }
  const std::vector<std::uint8_t> png = EncodePng(Scale(*picture, size));
  std::FILE* out = std::fopen(argv[2], "wb");
  const bool written = out != nullptr && std::fwrite(png.data(), 1, png.size(), out) == png.size();
  if (out == nullptr || std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "tessik_icon_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
