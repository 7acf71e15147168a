// Painting on the Qt backend: a dialog's surface, and the layer's draw calls replayed on it.
#include "platform/ui/qt/QtBackend.h"

#include "platform/ui/qt/QtFonts.h"
#include "platform/ui/qt/QtPictures.h"
#include "platform/ui/qt/QtText.h"

#include <QFontMetrics>
#include <QPainter>

namespace ui {

// Measures with the same MapFont font and text conversion that Draw uses, so the extent matches
// the box Draw fills behind opaque text. An empty text has width 0 but still the full font height.
SIZE tcQtBackend::GetTextExtent(const tcFontSpec& font, std::string_view text) {
    const QFontMetrics metrics(qt::MapFont(font));
    return {metrics.horizontalAdvance(qt::ToQString(text)), metrics.height()};
}

// Fills the background, then sends WM_PAINT synchronously; Draw calls made for this dialog while
// it is handled land on the given painter.
void tcQtBackend::PaintDialog(HWND dialog, QPainter& painter, const QRect& area) {
    COLORREF colour = 0;
    QWidget* widget = Widget(dialog);
    if (QueryBackgroundColour(dialog, nullptr, CTLCOLOR_DLG, colour)) {
        painter.fillRect(area, qt::ToQColor(colour));
    } else if (widget != nullptr) {
        painter.fillRect(area, widget->palette().window());
    }
    // The outer target is put back afterwards, so a paint nested in another one does not cut off
    // the rest of the outer drawing, and no pointer to the caller's painter remains.
    const HWND outerWindow = m_paintWindow;
    QPainter* outerPainter = m_painter;
    m_paintWindow = dialog;
    m_painter = &painter;
    ui::SendMessage(dialog, WM_PAINT, 0, 0);
    m_paintWindow = outerWindow;
    m_painter = outerPainter;
}

void tcQtBackend::BeginPaint(HWND window) {
    if (window != m_paintWindow) {
        // A paint asked for outside the window system's paint: the window's next paint event
        // runs it again and shows the result.
        if (QWidget* widget = Widget(window)) {
            widget->update();
        }
    }
}

void tcQtBackend::Draw(HWND window, const tcDrawOp& op) {
    // Only the window being painted has a painter; other draw calls are dropped, and the update
    // BeginPaint requested repeats them.
    if (window != m_paintWindow || m_painter == nullptr) {
        return;
    }
    QPainter& painter = *m_painter;
    QWidget* widget = Widget(window);
    switch (op.kind) {
    case DrawKind::Text: {
        const QFont font = qt::MapFont(op.font);
        const QFontMetrics metrics(font);
        const QString text = qt::ToQString(op.text);
        if (op.backMode == OPAQUE) {
            painter.fillRect(QRect(op.x, op.y, metrics.horizontalAdvance(text), metrics.height()),
                             qt::ToQColor(op.backColor));
        }
        painter.setFont(font);
        painter.setPen(qt::ToQColor(op.textColor));
        // Qt places text by its baseline, while op.y is the top edge: y 10 with an ascent of 12
        // draws at 22.
        painter.drawText(QPoint(op.x, op.y + metrics.ascent()), text);
        break;
    }
    case DrawKind::Icon:
        painter.drawImage(QPoint(op.x, op.y),
                          qt::ResourceImage(op.iconId, {qt::ICON_SIZE, qt::ICON_SIZE}));
        break;
    case DrawKind::IconBackground:
        if (widget != nullptr) {
            COLORREF colour = 0;
            painter.fillRect(widget->rect(),
                             QueryBackgroundColour(window, nullptr, CTLCOLOR_DLG, colour)
                                 ? QBrush(qt::ToQColor(colour))
                                 : widget->palette().window());
        }
        break;
    }
}

// Nothing to release here, since PaintDialog itself restores the painter and window.
void tcQtBackend::EndPaint(HWND) {}

} // namespace ui
