// The pictures of the resources: image files where there are some, else their art drawn here.
#include "platform/ui/qt/QtPictures.h"

#include "platform/ui/qt/QtText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace ui::qt {

namespace {

// The folder from the variable comes first, so its file wins over one beside the program. Only
// existence is tested; whether the file can be read as an image shows in ResourceImage.
QString ImageFile(int id) {
    QStringList folders;
    const std::string variable(IMAGE_FOLDER_VARIABLE);
    if (const QString named = qEnvironmentVariable(variable.c_str()); !named.isEmpty()) {
        folders << named;
    }
    // Without an application object applicationDirPath is empty, and the folder would become
    // "/images" at the file system root.
    if (QCoreApplication::instance() != nullptr) {
        folders << QCoreApplication::applicationDirPath() + "/images";
    }
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(QString::number(id) + ".png");
        if (QFileInfo::exists(file)) {
            return file;
        }
    }
    return {};
}

const QColor GREEN_DARK(0, 64, 0);
const QColor GREEN_LIGHT(24, 112, 40);
const QColor GOLD(232, 200, 96);
const QColor GOLD_DARK(150, 110, 30);

/// Rolling hills along the bottom of a picture.
QPainterPath Hills(const QRectF& area, double height) {
    // The outline starts at the bottom left corner, follows 49 points along the crest and returns
    // along the bottom, so filling it colours everything below the crest.
    QPainterPath path(QPointF(area.left(), area.bottom()));
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double x = area.left() + area.width() * i / steps;
        // The factors 0.3 and 0.2 around 0.5 keep the wave between 0 and 1, so the crest stays
        // within height above the bottom edge. At i = 0 it is 0.5 + 0.2 * sin(1.0), about 0.67 of
        // the height.
        const double wave = 0.5 + 0.3 * std::sin(i * 0.45) + 0.2 * std::sin(i * 1.3 + 1.0);
        path.lineTo(x, area.bottom() - height * wave);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    return path;
}

// The dark copy, shifted by 2 pixels, goes first so that the gold text lies over its own shadow.
// The painter keeps this font and the gold pen afterwards.
void DrawTitle(QPainter& painter, const QRectF& area, const QString& text, int pixelSize,
               Qt::Alignment alignment) {
    QFont font("DejaVu Serif");
    font.setBold(true);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(area.translated(2, 2), alignment, text);
    painter.setPen(GOLD);
    painter.drawText(area, alignment, text);
}

// The gradient covers every pixel, so this opaque image needs no clearing first. Sky, hills,
// border line and texts are painted from back to front.
QImage DrawBanner(const ImageResource& resource, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, GREEN_DARK);
    sky.setColorAt(1, GREEN_LIGHT);
    painter.fillRect(image.rect(), sky);
    const QRectF area(image.rect());
    painter.fillPath(Hills(area, size.height() * 0.45), QColor(0, 40, 0));
    painter.setPen(QPen(GOLD_DARK, 2));
    // The bottom of a QRectF is its top plus its height, so in a height of 60 the line runs at 59
    // and its 2-pixel pen covers the last two rows.
    painter.drawLine(QPointF(0, area.bottom() - 1), QPointF(area.right(), area.bottom() - 1));
    // A height of 60 gives a title of 24 pixels and a subtitle of 10. The title's area ends 10
    // pixels higher, which leaves room for the subtitle below; the minimum keeps the pixel size
    // above zero, as Qt requires.
    const int titleSize = std::max(8, size.height() * 2 / 5);
    DrawTitle(painter, area.adjusted(16, 0, -16, -size.height() / 6), ToQString(resource.title),
              titleSize, Qt::AlignLeft | Qt::AlignVCenter);
    QFont small("DejaVu Sans");
    small.setPixelSize(std::max(6, size.height() / 6));
    painter.setFont(small);
    painter.setPen(QColor(220, 230, 210));
    painter.drawText(area.adjusted(16, 0, -16, -4), Qt::AlignRight | Qt::AlignBottom,
                     ToQString(resource.subtitle));
    return image;
}

QImage DrawTitleBitmap(const ImageResource& resource, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; clearing them lets the window show through around the
    // letters.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawTitle(painter, QRectF(image.rect()).adjusted(2, 0, -2, 0), ToQString(resource.title),
              std::max(8, size.height() * 7 / 10), Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

// All coordinates are fractions of the width and height, so the shield follows the requested size:
// at 32 x 32 its tip lies at (16, 31.04).
QImage DrawEmblem(const ImageResource& resource, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    QPainterPath shield;
    shield.moveTo(w * 0.5, h * 0.03);
    shield.lineTo(w * 0.94, h * 0.18);
    shield.cubicTo(w * 0.94, h * 0.62, w * 0.72, h * 0.85, w * 0.5, h * 0.97);
    shield.cubicTo(w * 0.28, h * 0.85, w * 0.06, h * 0.62, w * 0.06, h * 0.18);
    shield.closeSubpath();
    painter.fillPath(shield, GREEN_LIGHT);
    // The outline grows with the picture, 2 pixels at a width of 32, and is never thinner than 1.
    painter.setPen(QPen(GOLD, std::max(1.0, w / 16)));
    painter.drawPath(shield);
    QFont font("DejaVu Serif");
    font.setBold(true);
    font.setPixelSize(std::max(6, size.height() * 3 / 5));
    painter.setFont(font);
    // The gold pen of the outline also colours the text. Its box spans 0.05 to 0.85 of the height,
    // which centres it at 0.45, a little above the middle, because the shield narrows downwards.
    painter.drawText(QRectF(0, h * 0.05, w, h * 0.8), Qt::AlignCenter, ToQString(resource.title));
    return image;
}

} // namespace

// Red sits in the lowest byte: 0x00C86400 becomes red 0, green 100, blue 200. The top byte is
// ignored.
QColor ToQColor(COLORREF colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QImage ResourceImage(int id, QSize size) {
    const ImageResource* resource = FindImageResource(id);
    if (resource == nullptr || size.isEmpty()) {
        return {};
    }
    // A picture shows at every paint of its window: each one is made once per size.
    static std::map<std::tuple<int, int, int>, QImage> made;
    // The lookup inserts a null image for a new key, and the assignments below fill that entry
    // through the reference. A finished picture is kept until the program ends, so an image file
    // changed later is not read again for the same size.
    QImage& image = made[{id, size.width(), size.height()}];
    if (!image.isNull()) {
        return image;
    }
    if (const QString file = ImageFile(id); !file.isEmpty()) {
        // The file is stretched to exactly the requested size, whatever its proportions. One that
        // cannot be decoded stays null through scaling, and the art below takes its place.
        image = QImage(file).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.isNull()) {
        switch (resource->art) {
        case ImageArt::Emblem:
            image = DrawEmblem(*resource, size);
            break;
        case ImageArt::Banner:
            image = DrawBanner(*resource, size);
            break;
        case ImageArt::Title:
            image = DrawTitleBitmap(*resource, size);
            break;
        }
    }
    return image;
}

} // namespace ui::qt
