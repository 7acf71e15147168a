// How the Qt backend renders the templates: fonts, dialog units, texts, colours and pictures.
#pragma once

#include "platform/ui/Backend.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>

#include <string_view>

namespace ui::qt {

/// Size of the icon drawn by DrawIcon and shown by icon controls (SM_CXICON x SM_CYICON).
inline constexpr int ICON_SIZE = 32;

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

/// Text of the layer (8-bit, UTF-8 on this host) as Qt text, and back.
QString ToQString(std::string_view text);
std::string FromQString(const QString& text);

/// Text for display: every line break, whether CR, LF or a CR LF pair in either order, becomes
/// one line feed, as the classic text drawing breaks lines.
QString DisplayText(std::string_view text);

/// Text of a static control for display: as DisplayText, and "&x" shows as "x" (the mnemonic
/// prefix), "&&" as "&".
QString StaticText(std::string_view text);

/// Fits a static text's lines into its box: when the text, wrapped at the box's width, needs
/// more room than the box has in the dialog's font, the font is narrowed step by step (down to
/// 70 % of the normal width) until it fits. The host fonts run wider than the classic one the boxes
/// were sized for; narrowing keeps the layout and shows the whole text. A text that fits nowhere
/// keeps the narrowest font; in a box of one line it is shortened in the middle with an ellipsis
/// (the window text stays whole), in a taller box it is clipped, as the classic control clips it.
void FitStaticText(QLabel& label);

/// The colour of a COLORREF (0x00BBGGRR).
QColor ToQColor(COLORREF colour);

/// The picture of a bitmap or icon resource at the given size: the image file named after the
/// resource identifier ("<id>.png") in the folder IMAGE_FOLDER_VARIABLE names, or in images/
/// beside the program, when there is one; otherwise the resource's ImageArt drawn here with its
/// texts. A null image for an unknown resource or an empty size.
QImage ResourceImage(int id, QSize size);

} // namespace ui::qt
