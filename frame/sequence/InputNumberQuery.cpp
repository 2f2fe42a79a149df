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
    return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

bool InputNumberQuery(const QString& caption, const QString& prompt, QString& value, int maxValue,
                      const QString& valueLabel) {
    QDialog dlg;
    dlg.setWindowTitle(caption);
    dlg.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    const QSize ave = GetAveCharSize(dlg.fontMetrics());
    // Dialog units: x = average letter width / 4, y = text height / 8.
    auto dx = [&](int u) { return u * ave.width() / 4; };
    auto dy = [&](int u) { return u * ave.height() / 8; };
    dlg.setFixedSize(dx(180), dy(63));

    auto* lblPrompt = new QLabel(prompt, &dlg);
    lblPrompt->setWordWrap(true);
    lblPrompt->setGeometry(dx(2), dy(2), dx(164), dy(22));
    auto* lblValue = new QLabel(valueLabel, &dlg);
    lblValue->adjustSize();
    lblValue->move(dx(2), dy(27));
    auto* edit = new TzxNumberEdit(&dlg);
    edit->SetMaxValue(maxValue);
    edit->setText(value);
    edit->selectAll();
    edit->setGeometry(lblValue->x() + lblValue->width() + 5, dy(25), dx(52), edit->sizeHint().height());
    auto* ok = new QPushButton(QObject::tr("OK"), &dlg);
    ok->setDefault(true);
    ok->setGeometry(dx(38), dy(45), dx(50), dy(14));
    auto* cancel = new QPushButton(QObject::tr("Cancel"), &dlg);
    cancel->setGeometry(dx(92), dy(45), dx(50), dy(14));
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    if (QScreen* s = QGuiApplication::primaryScreen())
        dlg.move(s->availableGeometry().center() - QPoint(dlg.width() / 2, dlg.height() / 2));
    edit->setFocus();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

} // namespace tav
