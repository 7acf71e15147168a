// Text conversion, display forms and the narrowing of static texts that do not fit.
#include "platform/ui/qt/QtText.h"

#include <QFontMetrics>

namespace ui::qt {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
    return text.toUtf8().toStdString();
}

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
        if (shown[i] == '&' && i + 1 < shown.size()) {
            ++i;
        }
        plain += shown[i];
    }
    return plain;
}

void FitStaticText(QLabel& label) {
    QFont font = label.parentWidget() != nullptr ? label.parentWidget()->font() : label.font();
    // The dialog face is condensed already (a stretch of 87); narrower stretches are drawn from it.
    bool fits = false;
    for (const int stretch : {int(QFont::AnyStretch), 82, 78, 74, 70}) {
        font.setStretch(stretch);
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
    if (!fits && label.height() < 2 * metrics.lineSpacing() && !label.text().contains('\n')) {
        label.setText(metrics.elidedText(label.text(), Qt::ElideMiddle, label.width()));
    }
}

} // namespace ui::qt
