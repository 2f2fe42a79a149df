/*
 * Builds the service program's main window and the two dialogs around it, and turns a choice of
 * instrument and port into a child window. NewInstrument runs the selection dialog and passes the
 * list index and port name to OpenInstrument, which probes for firmware where the entry calls for
 * it and then branches to the analyser, the sampler or a registered factory. All three routes end
 * in AddChild, which wraps the widget in an MDI window that deletes itself on closing. A port that
 * cannot be opened arrives as a SerialPortError and becomes a message and a null result.
 * FirmwareVer is shared state that holds a value only while OpenInstrument runs.
 */
#include "service/MDIFrame.h"

#include "frame/About.h"
#include "platform/Dialogs.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "service/AutosamplerFrm.h"
#include "service/ControlFrm.h"
#include "service/FirmwareProbe.h"
#include "service/modules/ModuleWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

#include <memory>

namespace tav::svc {

// ---- Caution ------------------------------------------------------------------

namespace {
QPixmap warningPicture() {
    QPixmap pm(48, 42);
    // A new pixmap has undefined contents, so it is cleared first; the corners outside the
    // triangle then let the dialog's blue show through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 210, 0));
    p.setPen(QPen(Qt::black, 2));
    p.drawPolygon(QPolygon({QPoint(24, 2), QPoint(46, 40), QPoint(2, 40)}));
    QFont f;
    f.setBold(true);
    // Sized in pixels, not points, so that the mark keeps its proportion to the 48 x 42 picture at
    // every screen resolution.
    f.setPixelSize(24);
    p.setFont(f);
    p.drawText(QRect(0, 10, 48, 30), Qt::AlignCenter, QStringLiteral("!"));
    return pm;
}
} // namespace

// Without a frame there is no title bar to close it by. Exit rejects and Continue accepts, so the
// result of exec() tells the caller whether to go on.
TCautionFrm::TCautionFrm(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    auto* lay = new QVBoxLayout(this);
    auto* pics = new QHBoxLayout;
    // The stretch goes in after the first picture only, which pushes the two signs to the left and
    // right edges.
    for (int i = 0; i < 2; ++i) {
        auto* pic = new QLabel(this);
        pic->setPixmap(warningPicture());
        pics->addWidget(pic);
        if (i == 0)
            pics->addStretch();
    }
    lay->addLayout(pics);
    QFont big = font();
    big.setBold(true);
    big.setPixelSize(22);
    const QStringList lines{"CAUTION", "This software gives the user total", "control of the instruments.",
                            "Consequently the user must take care", "not to damage the instruments from",
                            "this application."};
    for (int i = 0; i < lines.size(); ++i) {
        auto* l = new QLabel(lines[i], this);
        l->setAlignment(Qt::AlignCenter);
        if (i == 0)
            l->setFont(big);
        lay->addWidget(l);
    }
    auto* buttons = new QHBoxLayout;
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    auto* go = new QPushButton(QStringLiteral("Continue"), this);
    // Enter presses Continue; Escape still rejects, as in any QDialog.
    go->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch();
    buttons->addWidget(exit);
    buttons->addWidget(go);
    buttons->addStretch();
    lay->addLayout(buttons);
    // Closing does not delete the dialog, so its creator owns it and may keep it on the stack.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// ---- Select Instrument ----------------------------------------------------------

TComInstSelectFrm::TComInstSelectFrm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select Instrument"));
    QApplication::processEvents();
    cbxInstrument = new QComboBox(this);
    cbxInstrument->setObjectName(QStringLiteral("cbxInstrument"));
    // SelectedInst returns the row as the catalogue index, so the items must stay in the order of
    // InstrumentList; sorting the box would open the wrong instrument.
    cbxInstrument->addItems(InstrumentList());
    cbxInstrument->setMaxVisibleItems(10);
    cbxPorts = new QComboBox(this);
    cbxPorts->setObjectName(QStringLiteral("cbxPorts"));
    cbxPorts->addItems(AvailablePorts());
    cbxInstrument->setCurrentIndex(0);
    // With no ports the index is -1 and the current text is empty, which accept then refuses.
    cbxPorts->setCurrentIndex(cbxPorts->count() ? 0 : -1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Instrument Type:"), cbxInstrument);
    form->addRow(QStringLiteral("Port:"), cbxPorts);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes to the override below, not straight to QDialog::accept, so the port is checked before
    // the dialog can close.
    connect(box, &QDialogButtonBox::accepted, this, &TComInstSelectFrm::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(box);
}

QString TComInstSelectFrm::SelectedCom() const { return cbxPorts->currentText(); }
// 0 stands for no usable port; accept and OpenInstrument both test for it.
int TComInstSelectFrm::SelectedComNum() const { return ComNumberOf(SelectedCom()); }
int TComInstSelectFrm::SelectedInst() const { return cbxInstrument->currentIndex(); }
QString TComInstSelectFrm::SelectedInstName() const { return cbxInstrument->currentText(); }

void TComInstSelectFrm::accept() {
    if (SelectedComNum() == 0) {
        Dialogs::current().messageDlg(NoPortText(), MsgType::Warning, {MsgResult::Ok});
        return;
    }
    QDialog::accept();
}

// ---- Frame ----------------------------------------------------------------------

TFrameForm::TFrameForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("QMK Service Program"));
    setObjectName(QStringLiteral("frmQmkServ"));
    mdiArea = new QMdiArea(this);
    // Children that lie beyond the frame (several tiled on a small screen) can be scrolled to.
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);
    programFolder = QCoreApplication::applicationDirPath();
    // The actions and the tool bar do not exist yet at this point, so the registration must not
    // touch them; mdiArea and programFolder are already set.
    RegisterModuleWindows(*this);

    actNew = new QAction(QStringLiteral("&New"), this);
    actNew->setToolTip(QStringLiteral("New Instrument"));
    actExit = new QAction(QStringLiteral("E&xit"), this);
    actExit->setToolTip(QStringLiteral("Exit"));
    actToolBar = new QAction(QStringLiteral("&ToolBar"), this);
    actToolBar->setCheckable(true);
    actToolBar->setChecked(true);
    actTile = new QAction(QStringLiteral("&Tile"), this);
    actTile->setToolTip(QStringLiteral("Tile"));
    actCascade = new QAction(QStringLiteral("&Cascade"), this);
    actCascade->setToolTip(QStringLiteral("Cascade"));
    actArrange = new QAction(QStringLiteral("&Arrange icons"), this);
    actMinimiseAll = new QAction(QStringLiteral("&Minimise All"), this);
    actRestoreAll = new QAction(QStringLiteral("&Restore All"), this);
    actAbout = new QAction(QStringLiteral("&About"), this);
    actAbout->setToolTip(QStringLiteral("About"));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actNew);
    file->addAction(actExit);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(actToolBar);
    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    for (QAction* a : {actTile, actCascade, actArrange, actMinimiseAll, actRestoreAll})
        window->addAction(a);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(actAbout);

    toolBar = addToolBar(QStringLiteral("ToolBar"));
    for (QAction* a : {actNew, actExit, actTile, actCascade, actAbout})
        toolBar->addAction(a);
    // Tool buttons show the icon text, so the button reads "New Instrument" while the menu keeps
    // the short "New".
    actNew->setIconText(QStringLiteral("New Instrument"));

    connect(actNew, &QAction::triggered, this, &TFrameForm::NewInstrument);
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    // triggered comes from the user's choice and not from setChecked, so refreshing the tick below
    // does not show or hide the bar.
    connect(actToolBar, &QAction::triggered, this, [this](bool on) { toolBar->setVisible(on); });
    // The bar can also be hidden by other means, such as the main window's own context menu, so
    // the tick is read back from the bar each time the menu opens.
    connect(view, &QMenu::aboutToShow, this, [this] { actToolBar->setChecked(toolBar->isVisible()); });
    connect(actTile, &QAction::triggered, this, &TFrameForm::TileChildren);
    connect(actCascade, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
    connect(actArrange, &QAction::triggered, this, &TFrameForm::ArrangeIcons);
    connect(actMinimiseAll, &QAction::triggered, this, &TFrameForm::MinimiseAll);
    connect(actRestoreAll, &QAction::triggered, this, &TFrameForm::RestoreAll);
    connect(actAbout, &QAction::triggered, this, [this] { ShowAboutBox(QStringLiteral("QMK Service Program"), this); });
    // The Window menu lists the children.
    connect(window, &QMenu::aboutToShow, this, [this, window] {
        // actions() returns a copy of the list, so entries can be removed while looping. Only
        // those marked "childWindow" go; the five fixed commands carry no such property and stay.
        for (QAction* a : window->actions())
            if (a->property("childWindow").isValid())
                window->removeAction(a), a->deleteLater();
        const auto subs = mdiArea->subWindowList();
        // The separator is marked too, or one more would pile up at each opening of the menu.
        if (!subs.isEmpty())
            window->addSeparator()->setProperty("childWindow", true);
        for (QMdiSubWindow* s : subs) {
            QAction* a = window->addAction(s->windowTitle());
            a->setProperty("childWindow", true);
            connect(a, &QAction::triggered, mdiArea, [this, s] { mdiArea->setActiveSubWindow(s); });
        }
    });
}

QString TFrameForm::PortOpenText(const QString& com, const QString& error) {
    // The two-argument arg fills both places in one pass, so a "%2" that happened to be in com
    // would not be replaced.
    return QStringLiteral("%1 cannot be opened: %2").arg(com, error);
}

void TFrameForm::MinimiseAll() {
    const auto subs = mdiArea->subWindowList();
    for (qsizetype i = subs.size() - 1; i >= 0; --i)
        subs[i]->showMinimized();
}

void TFrameForm::RestoreAll() {
    for (QMdiSubWindow* s : mdiArea->subWindowList())
        s->showNormal();
}

void TFrameForm::TileChildren() {
    // The children keep the size of their contents (a dialog border); a tile
    // is never smaller than the largest of them, and what does not fit the
    // area is scrolled to. Minimised children stay where they are.
    QList<QMdiSubWindow*> subs;
    // Hidden children are left out as well, so they take up no cell in the grid.
    for (QMdiSubWindow* s : mdiArea->subWindowList())
        if (s->isVisible() && !s->isMinimized())
            subs << s;
    // Also guards the division below: with no children cols would be 0.
    if (subs.isEmpty())
        return;
    const int n = int(subs.size());
    // The grid is as near square as possible, with the columns rounded up. Five children give cols
    // = ceil(2.24) = 3 and rows = (5 + 2) / 3 = 2.
    const int cols = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + cols - 1) / cols;
    QSize need;
    for (QMdiSubWindow* s : subs) {
        // A maximised child has to return to its normal state before it can take a geometry of its
        // own.
        if (s->isMaximized())
            s->showNormal();
        // need starts as an invalid size of -1 x -1, so the first child's minimum replaces it and
        // later ones can only enlarge it.
        need = need.expandedTo(s->minimumSizeHint()).expandedTo(s->minimumSize());
    }
    const QSize area = mdiArea->viewport()->size();
    // An even share of the area, raised to the largest minimum. For five children in 1000 x 600
    // the share is 333 x 300; if one of them needs a width of 400, every cell becomes 400 x 300
    // and the third column runs to 1200, reached by scrolling.
    const QSize cell(std::max(area.width() / cols, need.width()), std::max(area.height() / rows, need.height()));
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* s = subs[i];
        // The window may be smaller than its cell but does not grow past its size hint: in a 400 x
        // 300 cell a child with a hint of 350 x 280 gets 350 x 280. The minimums are applied last,
        // so they win over both.
        const QSize size = cell.boundedTo(s->sizeHint()).expandedTo(s->minimumSizeHint()).expandedTo(s->minimumSize());
        // Cells fill row by row: with three columns child 4 goes to column 1, row 1.
        s->setGeometry(QRect(QPoint((i % cols) * cell.width(), (i / cols) * cell.height()), size));
    }
}

void TFrameForm::ArrangeIcons() {
    const QRect area = mdiArea->viewport()->rect();
    // bottom is the y just below the current row; QRect::bottom() is the last row inside the area,
    // hence the + 1. In an area 500 x 400 with icons of 200 x 30, the first two sit at y 370; the
    // third would end at 600, so it starts a new row at y 340.
    int x = 0, bottom = area.bottom() + 1, rowHeight = 0;
    for (QMdiSubWindow* s : mdiArea->subWindowList()) {
        if (!s->isMinimized() || !s->isVisible())
            continue;
        const QSize size = s->size();
        // A row is full: the next starts above it (the first icon of a row always fits).
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        s->move(x, bottom - size.height());
        x += size.width();
        // The tallest icon sets how far the next row moves up, so rows with icons of unequal
        // height do not overlap.
        rowHeight = std::max(rowHeight, size.height());
    }
}

namespace {
// A child's window follows its contents when controls show or hide (the
// sampler's racks, its dilutor panel): else they would stay cut off.
class FollowContents : public QObject {
public:
    // Parented to the sub-window it watches, so it is deleted along with it and sub_ stays valid
    // for the filter's whole life.
    explicit FollowContents(QMdiSubWindow* sub) : QObject(sub), sub_(sub) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // Minimised and maximised windows are left alone, since their size is set by that state
        // and not by the contents.
        if (e->type() == QEvent::Resize && o == sub_->widget() && !sub_->isMinimized() && !sub_->isMaximized())
            sub_->resize(sub_->sizeHint());
        // The event is only observed; returning true would keep the resize from the widget itself.
        return false;
    }

private:
    QMdiSubWindow* sub_;
};
} // namespace

QMdiSubWindow* TFrameForm::AddChild(QWidget* w) {
    // Every child has a dialog border: it keeps the size of its contents, also when tiled.
    if (QLayout* l = w->layout())
        l->setSizeConstraint(QLayout::SetFixedSize);
    // From here the sub-window owns w and deletes it when it goes, so callers must not delete w
    // themselves after a normal close.
    QMdiSubWindow* sub = mdiArea->addSubWindow(w, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                      Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Installed after addSubWindow, when sub->widget() is already w, which the filter compares
    // against.
    w->installEventFilter(new FollowContents(sub));
    sub->show();
    return sub;
}

void TFrameForm::NewInstrument() {
    QApplication::processEvents();
    TComInstSelectFrm dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    OpenInstrument(dlg.SelectedInst(), dlg.SelectedCom());
}

QWidget* TFrameForm::OpenInstrument(int inst, const QString& com) {
    const QString entry = InstrumentName(inst);
    const int n = ComNumberOf(com);
    // Checked again although the dialog refuses a missing port, because this method is public and
    // can be called without the dialog.
    if (entry.isEmpty() || n == 0) {
        Dialogs::current().messageDlg(TComInstSelectFrm::NoPortText(), MsgType::Warning, {MsgResult::Ok});
        return nullptr;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Undoes the wait cursor on every way out, including an exception that is not caught here.
    // Override cursors stack, so each set needs exactly one restore. It also clears the firmware
    // text, so no version is carried over to the next instrument.
    struct Restore {
        TFrameForm* f;
        ~Restore() {
            f->FirmwareVer.clear();
            QApplication::restoreOverrideCursor();
        }
    } restore{this};
    FirmwareVer.clear();
    // The probe runs only for entries that call for it; for the rest FirmwareVer stays empty. The
    // pause follows only when the probe returned a version.
    if (ProbesFirmware(entry) && !(FirmwareVer = FirmwareProbe::Probe(n)).isEmpty())
        Delay(0, 250);

    const ChildKind kind = ChildKindOf(entry);
    if (kind == ChildKind::Analyser)
        return OpenAnalyser(inst, entry, com);
    if (kind == ChildKind::Autosampler)
        return OpenSampler(entry, com);
    // value() returns an empty function for a kind nobody registered, which the test below
    // catches.
    const ModuleFactory f = factories_.value(int(kind));
    if (!f) {
        Dialogs::current().messageDlg(QStringLiteral("The window for \"%1\" is not part of this program.").arg(entry),
                                      MsgType::Information, {MsgResult::Ok});
        return nullptr;
    }
    QWidget* w = nullptr;
    try {
        w = f(entry, n, FirmwareVer);
    } catch (const SerialPortError& e) {
        Dialogs::current().messageDlg(PortOpenText(com, e.text()), MsgType::Error, {MsgResult::Ok});
        return nullptr;
    }
    // A factory may return null without throwing; then no child is added and the caller gets null.
    if (w)
        AddChild(w);
    return w;
}

// The type is chosen twice. A provisional one sets up the panel, then the port is opened and the
// instrument is asked what it is, and its answer settles the final type and the caption. The form
// has no parent at first, so it belongs to this method until AddChild hands it over.
QWidget* TFrameForm::OpenAnalyser(int inst, const QString& entry, const QString& com) {
    auto* frm = new TControlFrm(nullptr);
    TTavorineInstCtrlPan* pan = frm->TavorineInstCtrlPan1;
    try {
        // There is no answer from the instrument yet, so 0 stands in its place.
        const AnalyserChoice start = ChooseAnalyser(inst, entry, 0);
        pan->SetInstrumentType(start.type);
        pan->SetPortNumber(ComNumberOf(com));
        // The port must be ours before anything is said on it.
        pan->TavorineInstNonVis->ApdComPort1->openOrThrow();
        const int W = pan->WhoAreYou();
        const AnalyserChoice c = ChooseAnalyser(inst, entry, W);
        // FirmwareVer is still filled here, because OpenInstrument clears it only after this
        // method returns.
        frm->setWindowTitle(AnalyserCaption(c, entry, com, FirmwareVer));
        pan->SetInstrumentType(c.type);
        // Added before the reset, so the window is already on screen while the instrument is being
        // reset. A reset that returns false leaves the window open but not activated.
        AddChild(frm);
        if (pan->ResetInstrument())
            pan->Activate();
    } catch (const SerialPortError& e) {
        delete frm;
        Dialogs::current().messageDlg(PortOpenText(com, e.text()), MsgType::Error, {MsgResult::Ok});
        return nullptr;
    }
    return frm;
}

QWidget* TFrameForm::OpenSampler(const QString& entry, const QString& com) {
    SamplerChoice c;
    if (!SamplerChoiceOf(entry, c))
        return nullptr;
    // The folder is copied from the frame when the window is made, so a different programFolder
    // has to be set before this point.
    auto* frm = new TAutosamplerFrm(nullptr, programFolder);
    frm->setWindowTitle(c.caption + QStringLiteral(" On ---> ") + com);
    try {
        frm->ASampler1->SetComNumber(quint16(ComNumberOf(com)));
        frm->ASampler1->SetSamplerType(c.type);
        frm->SetSamplerTray(c.trayCode);
        frm->ConfigureForModel(c.type);
        // A port held by another program is found now, not at the first move.
        if (SerialPort* p = frm->ASampler1->ComPort())
            p->openOrThrow();
    } catch (const SerialPortError& e) {
        delete frm;
        Dialogs::current().messageDlg(PortOpenText(com, e.text()), MsgType::Error, {MsgResult::Ok});
        return nullptr;
    }
    // Reached only once the port is open, or when the sampler has no port object; up to here the
    // form is still ours, so the handler above can delete it directly.
    AddChild(frm);
    return frm;
}

} // namespace tav::svc
