// Writes the spin-box arrow images (8 x 5 and 16 x 10, per look) and the 512 x 512
// application icon into the given resources folder.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <cstdio>

namespace {

// Inside the triangle pointing up (apex at the top) or down, in unit coordinates.
bool inside(double x, double y, bool up)
{
    const double v = up ? y : 1.0 - y; // 0 at the apex, 1 at the base
    return std::abs(x - 0.5) <= v / 2;
}

// Every pixel carries the exact colour; only its alpha follows the covered area, so the
// edges stay smooth without tinting the triangle.
QImage arrow(int width, int height, bool up, const QColor& color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    const int samples = 16;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            int hits = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (px + (sx + 0.5) / samples) / width;
                    const double y = (py + (sy + 0.5) / samples) / height;
                    hits += inside(x, y, up) ? 1 : 0;
                }
            }
            const int alpha = int(std::lround(255.0 * hits / (samples * samples)));
            image.setPixel(px, py, qRgba(color.red(), color.green(), color.blue(), alpha));
        }
    }
    return image;
}

QImage icon()
{
    const int size = 512;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Tile: the dark deck with a bezel edge.
    const QRectF tile(16, 16, 480, 480);
    QLinearGradient face(0, tile.top(), 0, tile.bottom());
    face.setColorAt(0, QColor(0x14, 0x18, 0x1f));
    face.setColorAt(1, QColor(0x07, 0x09, 0x0c));
    p.setPen(QPen(QColor(0x2b, 0x31, 0x3b), 6));
    p.setBrush(face);
    p.drawRoundedRect(tile, 104, 104);

    const QPointF c(256, 272);

    // Dial ticks around the lens, the lit ones in accent.
    for (int i = 0; i <= 20; ++i) {
        const double a = (215.0 - i * 12.5) * M_PI / 180.0;
        const QPointF dir(std::cos(a), -std::sin(a));
        const bool lit = i <= 13;
        p.setPen(QPen(lit ? QColor(0x45, 0xc7, 0xf5) : QColor(0x3a, 0x42, 0x4e), 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + dir * 176, c + dir * (i % 5 == 0 ? 204 : 194));
    }

    // Lens barrel and rings.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x21, 0x26, 0x2e));
    p.drawEllipse(c, 150, 150);
    p.setBrush(QColor(0x0b, 0x0d, 0x11));
    p.drawEllipse(c, 128, 128);
    p.setPen(QPen(QColor(0x45, 0xc7, 0xf5), 12));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 108, 108);

    // Glass with a cool depth and a highlight.
    QRadialGradient glass(c + QPointF(-24, -30), 110);
    glass.setColorAt(0, QColor(0x1d, 0x3a, 0x52));
    glass.setColorAt(0.6, QColor(0x0a, 0x16, 0x22));
    glass.setColorAt(1, QColor(0x03, 0x05, 0x07));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawEllipse(c, 92, 92);
    p.setBrush(QColor(0x03, 0x05, 0x07));
    p.drawEllipse(c, 40, 40);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(c + QPointF(-38, -40), 22, 14);

    // Tally LED at the top right, glowing go-green.
    const QPointF led(420, 92);
    QRadialGradient glow(led, 46);
    glow.setColorAt(0, QColor(0x38, 0xe0, 0x7a, 150));
    glow.setColorAt(1, QColor(0x38, 0xe0, 0x7a, 0));
    p.setBrush(glow);
    p.drawEllipse(led, 46, 46);
    p.setBrush(QColor(0x38, 0xe0, 0x7a));
    p.drawEllipse(led, 20, 20);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool save(const QImage& image, const QString& path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "inst-assets: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: inst-assets RESOURCES_DIR\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    root.mkpath(QStringLiteral("inst/arrows"));
    root.mkpath(QStringLiteral("icons"));

    // The `sec` colour of each look.
    const struct {
        const char* mode;
        QColor color;
    } looks[] = {
        {"light", QColor(0x57, 0x5e, 0x6b)},
        {"dark", QColor(0x8c, 0x96, 0xa3)},
    };
    bool ok = true;
    for (const auto& look : looks) {
        for (bool up : {true, false}) {
            const QString base = root.filePath(
                QStringLiteral("inst/arrows/%1-%2")
                    .arg(up ? QStringLiteral("up") : QStringLiteral("down"), QString::fromLatin1(look.mode)));
            ok = save(arrow(8, 5, up, look.color), base + QStringLiteral(".png")) && ok;
            ok = save(arrow(16, 10, up, look.color), base + QStringLiteral("@2x.png")) && ok;
        }
    }
    ok = save(icon(), root.filePath(QStringLiteral("icons/KevraControl.png"))) && ok;
    return ok ? 0 : 1;
}
