#include "frame/setup/SearchWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tav {

TfrmSearch::TfrmSearch(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QApplication::applicationName().isEmpty() ? QStringLiteral("Tavorine") : QApplication::applicationName());
    setModal(true);
    setCursor(Qt::WaitCursor);
    auto* lay = new QVBoxLayout(this);
    Animate1 = new QLabel(this);
    Animate1->setFixedSize(272, 60);
    Animate1->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    Label2 = new QLabel(QStringLiteral("Please Wait"), this);
    Label1 = new QLabel(QStringLiteral("Searching For "), this);
    for (QLabel* l : {Label2, Label1}) {
        l->setFont(bold);
        l->setAlignment(Qt::AlignCenter);
    }
    lay->addWidget(Animate1, 0, Qt::AlignHCenter);
    lay->addWidget(Label2);
    lay->addWidget(Label1);
    setFixedSize(320, 150);
    nextFrame();
}

void TfrmSearch::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!timerId_)
        timerId_ = startTimer(100);
}

void TfrmSearch::hideEvent(QHideEvent* e) {
    if (timerId_)
        killTimer(timerId_);
    timerId_ = 0;
    QDialog::hideEvent(e);
}

// A folder and a magnifier moving over it, frames 0 to 29.
void TfrmSearch::nextFrame() {
    QPixmap pm(Animate1->size());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 200, 80));
    p.setPen(QColor(150, 110, 20));
    p.drawRect(20, 18, 44, 32);
    p.drawRect(208, 18, 44, 32);
    const int x = 40 + (frame_ * 190) / 29;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.drawEllipse(QPoint(x, 26), 10, 10);
    p.drawLine(x + 7, 33, x + 15, 43);
    p.end();
    Animate1->setPixmap(pm);
    frame_ = (frame_ + 1) % 30;
}

void SearchWindowService::show(const QString& text) {
    TfrmSearch frm(parent_);
    frm.Label1->setText(frm.Label1->text() + text);
    frm_ = &frm;
    frm.exec();
    frm_ = nullptr;
}

void SearchWindowService::close() {
    if (frm_)
        frm_->done(QDialog::Accepted);
}

void SearchWindowService::setText(const QString& text) {
    if (frm_)
        frm_->Label1->setText(text);
}

} // namespace tav

#include "frame/setup/SetupDialog.h"

namespace tav {

bool SetupAndSearch(TSetup& setup, TStartupSearch& search, const QString& appDir, Dialogs& dialogs, QWidget* parent) {
    setup.SamplerSearch = setup.InstrumentSearch = false;
    if (!ShowSetupDlg(setup, appDir, dialogs, parent))
        return false;
    search.SearchSlot(setup.Number);
    return true;
}

} // namespace tav
