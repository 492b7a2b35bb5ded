// screen-grab: saves a rectangle of the X display's screen as a PNG, for the documentation's
// pictures of the window program (run under a virtual display; no other tool needed).
// Usage: screen-grab OUTPUT.png [X Y WIDTH HEIGHT]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2 && argc != 6) {
    std::fputs("usage: screen-grab OUTPUT.png [X Y WIDTH HEIGHT]\n", stderr);
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap picture = argc == 6 ? screen->grabWindow(0, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]))
                                    : screen->grabWindow(0);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "screen-grab: cannot save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
