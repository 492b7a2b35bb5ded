// The program's icon: a blue rounded square with a white "play" triangle, drawn rather than
// loaded so that the program folder needs no picture file. The same figure is written as
// SVG and PNG files for the desktop (the menu entry, the file manager's "Open with") by
// the build's icon writer, so the installed icon is the one the window shows.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>

// The icon at every size the desktop asks for (16 to 256 pixels).
QIcon AppIcon();
// The icon drawn on a transparent size x size picture.
QImage AppIconImage(int size);
// The icon as an SVG document (the same figure on a 64 x 64 canvas, scalable).
QByteArray AppIconSvg();
