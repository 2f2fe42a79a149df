/*
 * Shows a label that behaves as a link: underlined blue text that opens its own caption as a web
 * or mail address when clicked. An '@' in the caption decides between the two, both for the cursor
 * in SetNewCursor() and for the target in linkTarget(). The caption can change without notice, so
 * event() checks the cursor again on paint and enter.
 */
#include "frame/JLabelURL.h"

#include "platform/Shell.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace tav {

namespace {

// An envelope beside the pointing hand marks a mail address.
QCursor mailLinkCursor() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(6, 10, 16, 11);
    p.drawLine(6, 10, 14, 16);
    p.drawLine(22, 10, 14, 16);
    p.setBrush(Qt::black);
    // The arrow's tip is at 0,0, the same point as the cursor's hot spot below.
    const QPoint arrow[] = {{0, 0}, {0, 9}, {3, 6}, {7, 7}};
    p.drawPolygon(arrow, 4);
    return QCursor(pm, 0, 0);
}

} // namespace

TJLabelURL::TJLabelURL(QWidget* parent) : QLabel(parent) { init(); }

TJLabelURL::TJLabelURL(const QString& caption, QWidget* parent) : QLabel(caption, parent) { init(); }

void TJLabelURL::init() {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    setTextFormat(Qt::PlainText);
    SetNewCursor();
}

void TJLabelURL::SetJClickColor(const QColor& color) {
    if (color == FClickColor)
        return;
    FClickColor = color;
    update();
}

// Completes a caption that lacks a scheme. The '@' is tested first, so a web address containing
// one is treated as mail. The search ignores case and position, and "HTTP" also matches https
// captions, which stay unchanged.
QString TJLabelURL::linkTarget(const QString& caption) {
    const QString upper = caption.toUpper();
    if (caption.contains(QLatin1Char('@')))
        return upper.contains(QLatin1String("MAILTO")) ? caption : QStringLiteral("mailto:") + caption;
    return upper.contains(QLatin1String("HTTP")) ? caption : QStringLiteral("http://") + caption;
}

void TJLabelURL::SetNewCursor() {
    if (text().isEmpty())
        return;
    const bool mail = text().contains(QLatin1Char('@'));
    // The attribute test makes sure a cursor is set the first time, even if the flag already
    // matches. After that, repeated paints return here without building a new cursor.
    if (mail == mailCursor_ && testAttribute(Qt::WA_SetCursor))
        return;
    mailCursor_ = mail;
    setCursor(mail ? mailLinkCursor() : QCursor(Qt::PointingHandCursor));
}

bool TJLabelURL::event(QEvent* e) {
    // The caption may change at any time; the cursor follows it.
    if (e->type() == QEvent::Paint || e->type() == QEvent::Enter)
        SetNewCursor();
    return QLabel::event(e);
}

void TJLabelURL::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, FClickColor);
        setPalette(p);
        // Paints at once, so the click colour is visible before openUrl() runs.
        repaint();
        if (!text().isEmpty())
            openUrl(QUrl(linkTarget(text()), QUrl::TolerantMode));
    }
    QLabel::mousePressEvent(event);
}

} // namespace tav
