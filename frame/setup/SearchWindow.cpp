#include "frame/setup/SearchWindow.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QPainter>
#include <QVBoxLayout>

namespace tav {

TfrmSearch::TfrmSearch(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QApplication::applicationName().isEmpty() ? QStringLiteral("Tavorine") : QApplication::applicationName());
    // Not modal: the window system's close of a window under a modal one never
    // reaches it, so the main window's X would be lost while the search stands.
    // The main window's controls are off instead (SearchWindowService::show).
    setWindowModality(Qt::NonModal);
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

namespace {

// The controls of a window off while the search stands, as a modal window would
// hold them, but its X still closes it: its child widgets (not windows), its
// own actions and shortcuts. What was off already stays off after.
class ControlsOff {
public:
    explicit ControlsOff(QWidget* window) {
        if (!window)
            return;
        for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isWindow() && w->isEnabled())
                off(w);
        for (QAction* a : window->actions())
            if (a->isEnabled())
                off(a);
        for (QShortcut* s : window->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
            if (s->isEnabled())
                off(s);
    }
    ~ControlsOff() {
        for (const QPointer<QObject>& o : std::as_const(off_)) {
            if (auto* w = qobject_cast<QWidget*>(o.data()))
                w->setEnabled(true);
            else if (auto* a = qobject_cast<QAction*>(o.data()))
                a->setEnabled(true);
            else if (auto* s = qobject_cast<QShortcut*>(o.data()))
                s->setEnabled(true);
        }
    }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    template <class T>
    void off(T* o) {
        o->setEnabled(false);
        off_ << QPointer<QObject>(o);
    }
    QList<QPointer<QObject>> off_;
};

} // namespace

void SearchWindowService::show(const QString& text) {
    TfrmSearch frm(parent_);
    frm.Label1->setText(frm.Label1->text() + text);
    const ControlsOff off(parent_);
    QEventLoop loop;
    QObject::connect(&frm, &QDialog::finished, &loop, &QEventLoop::quit);
    frm_ = &frm;
    frm.show();
    if (frm.isVisible())
        loop.exec(QEventLoop::DialogExec);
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
