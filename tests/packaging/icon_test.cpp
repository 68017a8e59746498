// The icon theme's PNGs are one picture at every size: the small ones are the window's
// pixel picture pel for pel, and the larger ones, rendered from the scalable drawing, have
// its colours at the centre of every pel and smooth edges between them.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <cstdlib>
#include <string>

#include "resources/tessik.xpm"

namespace {

constexpr int kPictureSize = 32;

QImage Picture() {
  return QImage(tessik_icon_xpm).convertToFormat(QImage::Format_ARGB32);
}

QImage Icon(int size) {
  const QString path = QString(TESSIK_ICON_DIR "/%1x%1/org.tessik.Tessik.png").arg(size);
  QImage icon(path);
  EXPECT_FALSE(icon.isNull()) << "cannot read " << path.toStdString();
  return icon.convertToFormat(QImage::Format_ARGB32);
}

std::string Describe(QRgb colour) {
  return QColor::fromRgba(colour).name(QColor::HexArgb).toStdString();
}

// The same colour, or both transparent; `tolerance` per channel.
bool Alike(QRgb a, QRgb b, int tolerance) {
  if (qAlpha(a) == 0 && qAlpha(b) == 0)
    return true;
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

TEST(Icon, TheSmallSizeIsThePixelPicture) {
  const QImage picture = Picture();
  const QImage icon = Icon(kPictureSize);
  ASSERT_EQ(icon.size(), picture.size());
  for (int y = 0; y < kPictureSize; ++y) {
    for (int x = 0; x < kPictureSize; ++x)
      ASSERT_TRUE(Alike(icon.pixel(x, y), picture.pixel(x, y), 0))
          << "pel " << x << "," << y << ": " << Describe(icon.pixel(x, y)) << ", expected "
          << Describe(picture.pixel(x, y));
  }
}

// Of the picture's colours, the one nearest to `colour` (transparent for a mostly
// transparent one).
QRgb Nearest(QRgb colour, const QSet<QRgb>& colours) {
  if (qAlpha(colour) < 128)
    return qRgba(0, 0, 0, 0);
  QRgb nearest = colour;
  int best = 1 << 30;
  for (const QRgb candidate : colours) {
    if (qAlpha(candidate) == 0)
      continue;
    const int dr = qRed(colour) - qRed(candidate);
    const int dg = qGreen(colour) - qGreen(candidate);
    const int db = qBlue(colour) - qBlue(candidate);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

TEST(Icon, TheLargestIsThePictureDrawnSmoothly) {
  constexpr int kSize = 256;
  constexpr int kScale = kSize / kPictureSize;
  const QImage picture = Picture();
  const QImage icon = Icon(kSize);
  ASSERT_EQ(icon.width(), kSize);
  ASSERT_EQ(icon.height(), kSize);
  QSet<QRgb> picturesColours;
  for (int y = 0; y < kPictureSize; ++y) {
    for (int x = 0; x < kPictureSize; ++x)
      picturesColours.insert(picture.pixel(x, y));
  }
  // A pel's centre is the corner where four output pels meet: their mean is the colour
  // drawn there, which a smoothed edge nearby may tint but not turn.
  for (int y = 0; y < kPictureSize; ++y) {
    for (int x = 0; x < kPictureSize; ++x) {
      int sum[4] = {};
      for (const int dy : {-1, 0}) {
        for (const int dx : {-1, 0}) {
          const QRgb pel = icon.pixel(x * kScale + kScale / 2 + dx, y * kScale + kScale / 2 + dy);
          sum[0] += qRed(pel);
          sum[1] += qGreen(pel);
          sum[2] += qBlue(pel);
          sum[3] += qAlpha(pel);
        }
      }
      const QRgb drawn = qRgba(sum[0] / 4, sum[1] / 4, sum[2] / 4, sum[3] / 4);
      EXPECT_TRUE(Alike(Nearest(drawn, picturesColours), picture.pixel(x, y), 0))
          << "pel " << x << "," << y << ": " << Describe(drawn) << ", expected "
          << Describe(picture.pixel(x, y));
    }
  }
  // A picture merely enlarged has only its own colours; a drawing has its edges smoothed.
  int blended = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x)
      blended += picturesColours.contains(icon.pixel(x, y)) ? 0 : 1;
  }
  EXPECT_GT(blended, kSize) << "the edges are not smoothed";
}

}  // namespace
