// The host fonts for the classic faces, and dialog base units measured on them.
#include "platform/ui/qt/QtFonts.h"

#include "platform/ui/qt/QtText.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

namespace ui::qt {

namespace {

/// MulDiv of the classic system: a * b / c rounded to nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
    // The product is widened so that it cannot overflow an int. Division truncates towards zero,
    // so half of c is added with the product's sign: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7
    // gives -11. c must be positive.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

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
    // An unknown face is tried under its own name first, then the general fallbacks.
    return {name, "DejaVu Sans", "Sans Serif"};
}

} // namespace

QFont MapFont(const tcFontSpec& fontSpec) {
    QFont font;
    const QStringList families = FamiliesFor(fontSpec.face);
    font.setFamily(families.front());
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    // The size comes in tenths of a point and an inch has 720 of them: 80 gives 80 * 96 / 720 =
    // 10.67, so 11 pixels. Qt refuses pixel sizes below 1.
    font.setPixelSize(std::max(1, MulDiv(fontSpec.pointTenths, TEMPLATE_DPI, 720)));
    return font;
}

tcDialogUnits::tcDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // width / 26 is twice the average letter width, and (n + 1) / 2 halves it rounded: 338 gives
    // 13, then 7.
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
    return {X(x), Y(y), X(cx), Y(cy)};
}

} // namespace ui::qt
