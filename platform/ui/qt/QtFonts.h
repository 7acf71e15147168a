// Fonts and dialog units on the Qt backend: the template fonts as host fonts, and the template
// layout in pixels.
#pragma once

#include "platform/ui/Backend.h"

#include <QFont>
#include <QRect>

namespace ui::qt {

/// Logical dots per inch the templates were laid out for: point sizes become pixels with it.
inline constexpr int TEMPLATE_DPI = 96;

/// The host font for a template or drawing font. The classic faces have no copy here, so each
/// maps to the nearest family that is installed: "MS Sans Serif" to DejaVu Sans Condensed,
/// whose 8-point average width and height are the classic 6 x 13, and "Arial" to a
/// metric-compatible sans serif where there is one. The size is the point size at TEMPLATE_DPI
/// in whole pixels, as the classic system rounds a point font.
QFont MapFont(const tcFontSpec& fontSpec);

/// The dialog base units of a font and the conversion of dialog units to pixels: a horizontal
/// unit is a quarter of the font's average character width (measured over the 52 letters and
/// rounded), a vertical unit an eighth of its height.
class tcDialogUnits {
public:
    explicit tcDialogUnits(const QFont& font);
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }
    /// Pixels of a horizontal or vertical distance in dialog units, rounded to nearest.
    int X(int units) const;
    int Y(int units) const;
    /// A template rectangle (position and size in dialog units) in pixels.
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace ui::qt
