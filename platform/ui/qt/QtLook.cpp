// Fonts, dialog units, display texts and the drawn stand-ins for the bitmaps and the icon.
#include "platform/ui/qt/QtLook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace ui::qt {

namespace {

/// MulDiv of the classic system: a * b / c rounded to nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
    // The 64-bit product keeps large factors from overflowing. Half the divisor is added away from
    // zero because integer division drops the fraction: 14 * 13 / 8 is 22.75, and (182 + 4) / 8
    // gives 23. The divisor must be positive.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// The order is the order of preference: Qt takes the first family that is installed, and the
// generic last entry catches hosts with none of the others. Face names are compared without regard
// to case.
QStringList FamiliesFor(std::string_view face) {
    const QString name = ToQString(face);
    if (name.compare("MS Sans Serif", Qt::CaseInsensitive) == 0 ||
        name.compare("MS Shell Dlg", Qt::CaseInsensitive) == 0 ||
        name.compare("System", Qt::CaseInsensitive) == 0) {
        return {"DejaVu Sans Condensed", "DejaVu Sans", "Sans Serif"};
    }
    if (name.compare("Arial", Qt::CaseInsensitive) == 0) {
        return {"Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"};
    }
    return {name, "DejaVu Sans", "Sans Serif"};
}

// Looks for "<id>.png" first in the folder named by the environment variable, then in "images"
// beside the program. The first hit wins, so the variable can override single pictures. An empty
// answer means there is no file.
QString ImageFile(int id) {
    QStringList folders;
    const std::string variable(IMAGE_FOLDER_VARIABLE);
    if (const QString named = qEnvironmentVariable(variable.c_str()); !named.isEmpty()) {
        folders << named;
    }
    // applicationDirPath() needs an application object.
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
    // The outline runs from the bottom left corner over 49 points to the bottom right one. The
    // wave is 0.5 plus at most 0.3 and 0.2 either way, so it stays between 0 and 1 and no crest
    // rises above height. It is subtracted because y grows downwards.
    QPainterPath path(QPointF(area.left(), area.bottom()));
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double x = area.left() + area.width() * i / steps;
        const double wave = 0.5 + 0.3 * std::sin(i * 0.45) + 0.2 * std::sin(i * 1.3 + 1.0);
        path.lineTo(x, area.bottom() - height * wave);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    return path;
}

void DrawTitle(QPainter& painter, const QRectF& area, const QString& text, int pixelSize,
               Qt::Alignment alignment) {
    QFont font("DejaVu Serif");
    font.setBold(true);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    // The dark copy, shifted by 2 pixels, goes first so that the gold text lies over its own
    // shadow.
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(area.translated(2, 2), alignment, text);
    painter.setPen(GOLD);
    painter.drawText(area, alignment, text);
}

// Paints from back to front: gradient, hills, bottom line, title, subtitle. The gradient covers
// each pixel, which matters because a new QImage starts with undefined contents.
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
    // The line is centred one pixel above the edge so that both rows of its 2-pixel pen fall
    // inside the picture.
    painter.drawLine(QPointF(0, area.bottom() - 1), QPointF(area.right(), area.bottom() - 1));
    const int titleSize = std::max(8, size.height() * 2 / 5);
    // Raising the lower edge by a sixth moves the centred title up and leaves room for the
    // subtitle. At a height of 60 the title is 24 pixels, its area ends 10 higher, and the
    // subtitle is 10 pixels.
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
    // A new image holds undefined pixels, so it must be cleared before the text is drawn. What the
    // text leaves uncovered stays transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawTitle(painter, QRectF(image.rect()).adjusted(2, 0, -2, 0), ToQString(resource.title),
              std::max(8, size.height() * 7 / 10), Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

QImage DrawEmblem(const ImageResource& resource, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    // The points are fractions of the size, so the shield follows any width and height. The margin
    // of 3 to 6 percent leaves room for the outer half of the outline, whose pen is a sixteenth of
    // the width.
    QPainterPath shield;
    shield.moveTo(w * 0.5, h * 0.03);
    shield.lineTo(w * 0.94, h * 0.18);
    shield.cubicTo(w * 0.94, h * 0.62, w * 0.72, h * 0.85, w * 0.5, h * 0.97);
    shield.cubicTo(w * 0.28, h * 0.85, w * 0.06, h * 0.62, w * 0.06, h * 0.18);
    shield.closeSubpath();
    painter.fillPath(shield, GREEN_LIGHT);
    painter.setPen(QPen(GOLD, std::max(1.0, w / 16)));
    painter.drawPath(shield);
    QFont font("DejaVu Serif");
    font.setBold(true);
    font.setPixelSize(std::max(6, size.height() * 3 / 5));
    painter.setFont(font);
    // The text box spans 5 to 85 percent of the height, so its centre is at 45 percent, above the
    // middle, as the shield narrows below. The gold pen of the outline is still set and colours
    // the text.
    painter.drawText(QRectF(0, h * 0.05, w, h * 0.8), Qt::AlignCenter, ToQString(resource.title));
    return image;
}

} // namespace

QFont MapFont(const tcFontSpec& fontSpec) {
    QFont font;
    const QStringList families = FamiliesFor(fontSpec.face);
    font.setFamily(families.front());
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    // Tenths of a point become pixels, 720 tenths to the inch: 100 gives 100 * 96 / 720 = 13.33,
    // so 13. The floor of 1 keeps a zero size acceptable to Qt.
    font.setPixelSize(std::max(1, MulDiv(fontSpec.pointTenths, TEMPLATE_DPI, 720)));
    return font;
}

tcDialogUnits::tcDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters divided by 26 give twice the average width, which is then halved with
    // rounding: 312 gives 12, then 6. At least 1 keeps controls from collapsing to nothing.
    m_baseX = std::max(1, (width / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

int tcDialogUnits::X(int units) const {
    return MulDiv(units, m_baseX, 4);
}

int tcDialogUnits::Y(int units) const {
    return MulDiv(units, m_baseY, 8);
}

QRect tcDialogUnits::Rect(int x, int y, int cx, int cy) const {
    // Position and size are rounded apart, so controls of equal template size get equal pixel
    // sizes wherever they stand. A right edge can therefore differ by a pixel from X(x + cx): with
    // a base of 6, X(1) + X(1) is 4 but X(2) is 3.
    return {X(x), Y(y), X(cx), Y(cy)};
}

QString ToQString(std::string_view text) {
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
    return text.toUtf8().toStdString();
}

// Turns each line break, whether CR, LF or either pair of the two, into a single '\n'. Working on
// bytes is sound in UTF-8, where these two values never occur inside a longer character.
QString DisplayText(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            lines += c;
            continue;
        }
        lines += '\n';
        // Only the opposite character completes a pair, so "\n\n" stays two breaks and "\r\n\r\n"
        // also becomes two.
        const char pair = c == '\r' ? '\n' : '\r';
        if (i + 1 < text.size() && text[i + 1] == pair) {
            ++i;
        }
    }
    return ToQString(lines);
}

QString StaticText(std::string_view text) {
    const QString shown = DisplayText(text);
    QString plain;
    plain.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Drops the '&' that marks a shortcut letter and keeps the character after it: "&Next"
        // gives "Next" and "R&&D" gives "R&D". An '&' at the very end has nothing to mark and
        // stays.
        if (shown[i] == '&' && i + 1 < shown.size()) {
            ++i;
        }
        plain += shown[i];
    }
    return plain;
}

void FitStaticText(QLabel& label) {
    // Starting from the parent's font, not the label's own, keeps an earlier narrowing from
    // carrying over into a new fit.
    QFont font = label.parentWidget() != nullptr ? label.parentWidget()->font() : label.font();
    // The page face is condensed already (a stretch of 87); narrower stretches are drawn from it.
    bool fits = false;
    // The first try leaves the stretch unset. If none fits, the font keeps the last and narrowest
    // stretch, 70.
    for (const int stretch : {int(QFont::AnyStretch), 82, 78, 74, 70}) {
        font.setStretch(stretch);
        // The height given is practically unlimited, so the text wraps at the label's width and
        // the result shows the height it needs. The width is tested too, as one long word cannot
        // wrap.
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, label.width(), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, label.text());
        if (needed.width() <= label.width() && needed.height() <= label.height()) {
            fits = true;
            break;
        }
    }
    label.setFont(font);
    // A box of one line would show the top of a wrapped second line and nothing of the end;
    // for a path or a file name the end matters most, so the middle gives way.
    const QFontMetrics metrics(font);
    // Eliding yields a single line, so labels with room for two lines or with breaks of their own
    // are left alone. The label's text itself is replaced: the full text must be set again before
    // another fit.
    if (!fits && label.height() < 2 * metrics.lineSpacing() && !label.text().contains('\n')) {
        label.setText(metrics.elidedText(label.text(), Qt::ElideMiddle, label.width()));
    }
}

QColor ToQColor(COLORREF colour) {
    // A COLORREF holds red in its lowest byte: 0x00C08040 is red 0x40, green 0x80, blue 0xC0.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QImage ResourceImage(int id, QSize size) {
    const ImageResource* resource = FindImageResource(id);
    if (resource == nullptr || size.isEmpty()) {
        return {};
    }
    // Every paint of a page shows its banner: each picture is made once per size.
    static std::map<std::tuple<int, int, int>, QImage> made;
    // A missing entry is inserted as a null image, and the reference lets the code below fill the
    // cache in place. The map has no lock, so calls must come from one thread.
    QImage& image = made[{id, size.width(), size.height()}];
    if (!image.isNull()) {
        return image;
    }
    if (const QString file = ImageFile(id); !file.isEmpty()) {
        // The picture is stretched to exactly the size asked for. A file that cannot be read gives
        // a null image, and the drawn version below takes its place.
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
