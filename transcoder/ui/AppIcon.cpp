/*
 * Draws the icon from one set of canvas constants in two ways: AppIconImage scales them to a pixel
 * size with QPainter, and AppIconSvg writes them unscaled under a viewBox. Changing a constant
 * therefore changes both, but the triangle's white is set separately in each.
 */
#include "transcoder/ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The figure on a 64 x 64 canvas; both drawings scale it.
constexpr qreal kCanvas = 64;
constexpr qreal kSquareInset = 2;
// The inset plus the side is 62, which leaves the same 2-unit margin at the far edges of the
// 64-unit canvas.
constexpr qreal kSquareSide = 60;
constexpr qreal kCornerRadius = 12;
constexpr QPointF kPlay[] = {{24, 16}, {24, 48}, {50, 32}};
const char* const kSquareColour = "#1f6fb5";

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

QImage AppIconImage(int size) {
  QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so the area outside the rounded corners must be cleared
  // before painting.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 32 the factor is 0.5, so the triangle's tip at (50, 32) lands on pixel position (25,
  // 16).
  painter.scale(size / kCanvas, size / kCanvas);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(kSquareColour));
  painter.drawRoundedRect(QRectF(kSquareInset, kSquareInset, kSquareSide, kSquareSide), kCornerRadius, kCornerRadius);
  painter.setBrush(Qt::white);
  painter.drawPolygon(kPlay, static_cast<int>(std::size(kPlay)));
  return picture;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : kSizes) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

QByteArray AppIconSvg() {
  QString points;
  for (const QPointF& point : kPlay) points += QString("%1,%2 ").arg(point.x()).arg(point.y());
  return QString(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
             "  <rect x=\"%2\" y=\"%2\" width=\"%3\" height=\"%3\" rx=\"%4\" ry=\"%4\" fill=\"%5\"/>\n"
             "  <polygon points=\"%6\" fill=\"#ffffff\"/>\n"
             "</svg>\n")
      .arg(kCanvas)
      .arg(kSquareInset)
      .arg(kSquareSide)
      .arg(kCornerRadius)
      .arg(kSquareColour)
      .arg(points.trimmed())
      .toUtf8();
}
