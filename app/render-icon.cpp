// Renders an SVG file to a square PNG of a given side, for the icon theme's fixed sizes:
// ravelmint-render-icon <input.svg> <output.png> <side in pixels>. Run at build time.

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ravelmint-render-icon <input.svg> <output.png> <side>\n");
        return 2;
    }
    const int side = std::atoi(argv[3]);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid() || side < 1 || side > 4096) {
        std::fprintf(stderr, "ravelmint-render-icon: cannot render %s at %s pixels\n", argv[1], argv[3]);
        return 1;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "ravelmint-render-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
