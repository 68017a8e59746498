// Writes the program's icon, as the window shows it, to a PNG file for the desktop entry.
//
//   tessik_icon_png OUTPUT.png
#include <QImage>
#include <cstdio>

#include "platform/pm/pm_resources.h"
#include "resources/tessik.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tessik_icon_png OUTPUT.png\n", stderr);
    return 2;
  }
  const char* const* picture = FindPointerPicture(NULLHANDLE, IDP_ICON);
  const QImage icon(picture);
  if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "tessik_icon_png: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
