// orx-app-icons OUTDIR: writes the program's icon for the desktop, as the window draws it:
// OUTDIR/scalable/apps/orx-transcoder.svg and OUTDIR/<N>x<N>/apps/orx-transcoder.png for
// each size that menus and file managers ask for: the layout of the hicolor icon theme, so
// that OUTDIR installs as it is. Run by the build.
#include "transcoder/ui/AppIcon.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orx-app-icons OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const auto fail = [](const QString& path) {
    std::fprintf(stderr, "orx-app-icons: cannot write %s\n", qPrintable(path));
    return 1;
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QString("%1x%1/apps").arg(size);
    const QString path = out.filePath(folder + "/orx-transcoder.png");
    if (!out.mkpath(folder) || !AppIconImage(size).save(path, "PNG")) return fail(path);
  }
  const QString svg = out.filePath("scalable/apps/orx-transcoder.svg");
  QFile file(svg);
  if (!out.mkpath("scalable/apps") || !file.open(QIODevice::WriteOnly) || file.write(AppIconSvg()) < 0)
    return fail(svg);
  return 0;
}
