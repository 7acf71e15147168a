// The dialog surface, the progress bar, the static text and the picture control of the Qt
// backend.
#include "platform/ui/qt/QtWidgets.h"

#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtPictures.h"
#include "platform/ui/qt/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace ui::qt {

tcDialogWidget::tcDialogWidget(tcQtBackend& backend, HWND handle, QWidget* owner,
                               Qt::WindowFlags flags)
    : QWidget(owner, flags), m_backend(backend), m_handle(handle) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool tcDialogWidget::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        if (QWidget* modal = QApplication::activeModalWidget();
            modal != nullptr && modal != this && modal->isVisible()) {
            modal->raise();
            modal->activateWindow();
        }
    }
    return QWidget::event(event);
}

void tcDialogWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    m_backend.PaintDialog(m_handle, painter, event->rect());
}

void tcDialogWidget::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::NoModifier) {
            m_backend.PostDialogKey(m_handle, VK_RETURN);
            return;
        }
        break;
    case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier) {
            m_backend.PostDialogKey(m_handle, VK_ESCAPE);
            return;
        }
        break;
    case Qt::Key_Space:
        if (modifiers == Qt::AltModifier) {
            if (QMenu* menu = m_backend.SystemMenu(m_handle)) {
                menu->popup(mapToGlobal(QPoint(0, 0)));
            }
            return;
        }
        break;
    case Qt::Key_F4:
        if (modifiers == Qt::AltModifier) {
            m_backend.PostSysCommand(m_handle, SC_CLOSE);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void tcDialogWidget::closeEvent(QCloseEvent* event) {
    // The window stays until the layer destroys it; what the close box does is the layer's.
    event->ignore();
    m_backend.PostSysCommand(m_handle, SC_CLOSE);
}

void tcDialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = m_backend.SystemMenu(m_handle)) {
        menu->popup(event->globalPos());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

tcFixedSizeGuard::tcFixedSizeGuard(QWidget& window) : QObject(&window) {
    window.installEventFilter(this);
}

bool tcFixedSizeGuard::eventFilter(QObject* watched, QEvent* event) {
    constexpr Qt::WindowStates LARGE = Qt::WindowMaximized | Qt::WindowFullScreen;
    auto* window = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::WindowStateChange || window == nullptr ||
        (window->windowState() & LARGE) == 0 || window->minimumSize() != window->maximumSize()) {
        return false;
    }
    window->setWindowState(window->windowState() & ~LARGE);
    if (window->isVisible()) {
        // A new surface starts normal: asking the compositor to leave the state is not enough
        // (weston never answers it, and a frame drawn meanwhile is fatal).
        window->hide();
        window->show();
        window->activateWindow();
    }
    return false;
}

tcProgressBar::tcProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(m_low, m_high);
    setValue(m_position);
}

void tcProgressBar::Take(int low, int high, int position) {
    m_low = low;
    m_high = high;
    m_position = position;
    m_stale = true;
}

void tcProgressBar::Show() {
    if (!m_stale) {
        return;
    }
    m_stale = false;
    // Qt would animate a busy bar for 0 to 0.
    const bool empty = m_high <= m_low;
    setRange(m_low, empty ? m_low + 1 : m_high);
    setValue(empty ? m_low : std::clamp(m_position, m_low, m_high));
}

void tcProgressBar::paintEvent(QPaintEvent* event) {
    if (m_stale) {
        // Painting now anyway: no repaint of its own for the new values (turning updates on
        // again asks for one more paint, which finds nothing stale).
        setUpdatesEnabled(false);
        Show();
        setUpdatesEnabled(true);
    }
    QProgressBar::paintEvent(event);
}

tcStaticText::tcStaticText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

bool tcStaticText::GivenWithin(qint64 frameMs) const {
    return m_given.isValid() && m_given.elapsed() < frameMs;
}

void tcStaticText::Take(const QString& text) {
    m_text = text;
    m_stale = true;
}

void tcStaticText::Show() {
    if (!m_stale) {
        return;
    }
    m_stale = false;
    m_given.start();
    setText(std::exchange(m_text, QString()));
    FitStaticText(*this);
}

void tcStaticText::paintEvent(QPaintEvent* event) {
    if (m_stale) {
        // As the bar: painting now anyway, so no repaint of its own for the new text.
        setUpdatesEnabled(false);
        Show();
        setUpdatesEnabled(true);
    }
    QLabel::paintEvent(event);
}

tcPictureWidget::tcPictureWidget(int imageId, bool sunken, QWidget* parent)
    : QWidget(parent), m_imageId(imageId), m_sunken(sunken) {}

void tcPictureWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = rect();
    if (m_sunken) {
        // The half-sunken edge of a static control: shadow above and left, light below and right.
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(area.topLeft(), area.topRight());
        painter.drawLine(area.topLeft(), area.bottomLeft());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        painter.drawLine(area.topRight(), area.bottomRight());
        area.adjust(1, 1, -1, -1);
    }
    const QImage image = ResourceImage(m_imageId, area.size());
    if (!image.isNull()) {
        painter.drawImage(area.topLeft(), image);
    }
}

} // namespace ui::qt
