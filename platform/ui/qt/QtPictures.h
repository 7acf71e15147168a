// Pictures and colours on the Qt backend: the bitmap and icon resources as images.
#pragma once

#include "platform/ui/Backend.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace ui::qt {

/// Size of the icon drawn on a window and shown by icon controls (SM_CXICON x SM_CYICON).
inline constexpr int ICON_SIZE = 32;

/// The colour of a COLORREF (0x00BBGGRR).
QColor ToQColor(COLORREF colour);

/// The picture of a bitmap or icon resource at the given size: the image file named after the
/// resource identifier ("<id>.png") in the folder IMAGE_FOLDER_VARIABLE names, or in images/
/// beside the program, when there is one; otherwise the resource's ImageArt drawn here with its
/// texts. A null image for an unknown resource or an empty size.
QImage ResourceImage(int id, QSize size);

} // namespace ui::qt
