/*
 * Asks for a number in a small modal dialog whose controls are placed by hand in units of the
 * font's average letter, so the layout grows with the font. InputNumberQuery builds the dialog,
 * waits for it and hands the text back.
 */
#include "frame/sequence/InputNumberQuery.h"

#include "frame/zxEdit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace tav {

QSize GetAveCharSize(const QFontMetrics& metrics) {
    QString letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += QLatin1Char(c);
    for (char c = 'a'; c <= 'z'; ++c)
        letters += QLatin1Char(c);
    // Integer division rounds down: 340 pixels for the 52 letters give a width of 6.
    return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

TInputNumberDlg::TInputNumberDlg(const QString& caption, const QString& prompt, const QString& value, int maxValue,
                                 const QString& valueLabel, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    const QSize ave = GetAveCharSize(fontMetrics());
    // Dialog units: x = average letter width / 4, y = text height / 8.
    auto dx = [&](int u) { return u * ave.width() / 4; };
    auto dy = [&](int u) { return u * ave.height() / 8; };
    // With letters 6 wide and 16 high, 180 by 63 units become 270 by 126 pixels.
    setFixedSize(dx(180), dy(63));

    auto* lblPrompt = new QLabel(prompt, this);
    lblPrompt->setWordWrap(true);
    lblPrompt->setGeometry(dx(2), dy(2), dx(164), dy(22));
    auto* lblValue = new QLabel(valueLabel, this);
    // Must come before the edit is placed, which starts 5 pixels right of the label's final width.
    lblValue->adjustSize();
    lblValue->move(dx(2), dy(27));
    edit_ = new TzxNumberEdit(this);
    edit_->SetMaxValue(maxValue);
    edit_->setText(value);
    // Typing replaces the initial value at once.
    edit_->selectAll();
    edit_->setGeometry(lblValue->x() + lblValue->width() + 5, dy(25), dx(52), edit_->sizeHint().height());
    auto* ok = new QPushButton(QObject::tr("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(dx(38), dy(45), dx(50), dy(14));
    auto* cancel = new QPushButton(QObject::tr("Cancel"), this);
    cancel->setGeometry(dx(92), dy(45), dx(50), dy(14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Centred on the primary screen, whatever the parent.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    edit_->setFocus();
}

bool InputNumberQuery(const QString& caption, const QString& prompt, QString& value, int maxValue,
                      const QString& valueLabel) {
    TInputNumberDlg dlg(caption, prompt, value, maxValue, valueLabel);
    // On Cancel the caller's value stays unchanged.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.Edit()->text();
    return true;
}

} // namespace tav
