// Texts on the Qt backend: the layer's 8-bit text as Qt text, line breaks, mnemonics, and fitting
// a static text into its box.
#pragma once

#include <QLabel>
#include <QString>

#include <string>
#include <string_view>

namespace ui::qt {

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

} // namespace ui::qt
