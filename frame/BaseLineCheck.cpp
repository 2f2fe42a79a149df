/*
 * Shows a single warning window with a target and a current signal value, and lets the user
 * override the wait. ShowBaseLineCheck creates the window on the first call and refreshes the two
 * values on later ones. It closes through its button, which first runs the stop callback, or
 * through CloseBaseLineCheck, which does not. Both ways lead to the destructor, which resets the
 * shared pointer.
 */
#include "frame/BaseLineCheck.h"

#include "platform/NumText.h"
#include "platform/Texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace tav {

// Returns a reference to the pointer, so the creating function and the destructor can assign
// through it.
TfrmBaseLineCheck*& frmBaseLineCheck() {
    static TfrmBaseLineCheck* window = nullptr;
    return window;
}

TfrmBaseLineCheck::TfrmBaseLineCheck(std::function<void(int)> stopBaseLineCheck, QWidget* parent)
    : QDialog(parent), stop_(std::move(stopBaseLineCheck)) {
    setWindowTitle(QStringLiteral("Warning"));
    // Dialog border, no border icons, on top of the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    // Closing also frees the window, so no caller has to delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    ebTBaseline = new QLineEdit(this);
    ebTBaseline->setObjectName(QStringLiteral("ebTBaseline"));
    ebTBaseline->setReadOnly(true);
    ebSignalValue = new QLineEdit(this);
    ebSignalValue->setObjectName(QStringLiteral("ebSignalValue"));
    ebSignalValue->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmBaseLineCheck::BitBtn1Click);
    auto* g = new QGridLayout(this);
    g->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    g->addWidget(new QLabel(QStringLiteral("Target Baseline :"), this), 0, 1);
    g->addWidget(ebTBaseline, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Current Signal Value :"), this), 1, 1);
    g->addWidget(ebSignalValue, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("This will clear when  target value is reached. "), this), 2, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("To Override Press Ok"), this), 3, 0, 1, 3);
    g->addWidget(BitBtn1, 4, 0, 1, 3, Qt::AlignHCenter);
}

TfrmBaseLineCheck::~TfrmBaseLineCheck() {
    // The test keeps a window that was created directly from clearing the pointer to another one.
    if (frmBaseLineCheck() == this)
        frmBaseLineCheck() = nullptr;
}

void TfrmBaseLineCheck::BitBtn1Click() {
    // The callback runs before close() because closing schedules this object for deletion.
    if (stop_)
        stop_(InstNum);
    close();
}

namespace {
QString oneDecimal(double v) { return FloatToStrFixed(v, 15, 1); }
} // namespace

TfrmBaseLineCheck* ShowBaseLineCheck(int instNum, double targetBaseline, double signal,
                                     std::function<void(int)> stopBaseLineCheck, QWidget* parent) {
    TfrmBaseLineCheck* w = frmBaseLineCheck();
    if (!w) {
        w = new TfrmBaseLineCheck(std::move(stopBaseLineCheck), parent);
        frmBaseLineCheck() = w;
        w->setWindowTitle(QStringLiteral("Warning") + QStringLiteral("- ") + strctInstrument + QString::number(instNum));
        w->InstNum = instNum;
        w->ebTBaseline->setText(oneDecimal(targetBaseline));
        w->ebSignalValue->setText(oneDecimal(signal));
        if (parent) {
            // The size must be settled before centring. A 300 by 200 window over an 800 by 600
            // parent at the origin gets (399,299) less (149,99), so its corner lies at (250,200).
            w->adjustSize();
            w->move(parent->geometry().center() - w->rect().center());
        }
        w->show();
        return w;
    }
    // Only the values change here: the callback, instrument number and caption of the first call
    // stay in force.
    w->ebTBaseline->setText(oneDecimal(targetBaseline));
    w->ebSignalValue->setText(oneDecimal(signal));
    return w;
}

void CloseBaseLineCheck() {
    if (TfrmBaseLineCheck* w = frmBaseLineCheck()) {
        w->hide();
        w->close();
    }
}

} // namespace tav
