#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "EditTestUtil.h"
#include "treegrid/grid/CellInplaceEdit.h"
#include "treegrid/grid/FixSelCustomGrid.h"

// A grid made for editing tests: 6 columns, 30 rows, cell texts kept in a
// small model that OnGetEditText reads and an accepted OnEditorStop writes.
namespace tav::test {

// Lets events run until done holds, for limitMs at most (a loaded machine may
// be slow, never this slow); true when it holds.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets events run until a timer of ms started now has fired. Timers fire in the
// order they fall due, so every timer of this thread due before it, started
// earlier with a shorter time (a coarse one up to 5% late), has fired by then.
inline bool waitPastTimer(int ms) {
    bool fired = false;
    QTimer t;
    t.setSingleShot(true);
    t.setTimerType(Qt::PreciseTimer);
    QObject::connect(&t, &QTimer::timeout, [&] { fired = true; });
    t.start(ms);
    return waitUntil([&] { return fired; });
}

// The window shown and active: the focus it gives (if the platform gives any).
inline void waitForFocus() {
    waitUntil([] { return QApplication::focusWidget() != nullptr; }, 5000);
}

template <class Grid = TFixSelCustomGrid>
struct EditGrid {
    QWidget win;
    Grid* grid = new Grid;
    QLineEdit* other = new QLineEdit;
    QMap<QPair<int, int>, QString> model;
    QStringList log; // "stop c,r 'text' ok|cancel", "set c,r 'text'"
    bool answerValid = true;
    std::function<EditButtonType(int, int)> typeOf;

    explicit EditGrid(GridOptions extra = {}) {
        auto* lay = new QVBoxLayout(&win);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(grid);
        lay->addWidget(other);
        win.resize(420, 300);
        grid->SetColCount(6);
        grid->SetRowCount(30);
        grid->SetOptions(grid->Options() | GridOption::Editing | extra);
        for (int c = 1; c < 6; ++c)
            for (int r = 1; r < 30; ++r) model[{c, r}] = QStringLiteral("r%1c%2").arg(r).arg(c);
        grid->OnGetEditText = [this](int c, int r, QString& v) { v = model.value({c, r}); };
        grid->OnSetEditText = [this](int c, int r, const QString& v) {
            log << QStringLiteral("set %1,%2 '%3'").arg(c).arg(r).arg(v);
        };
        grid->OnEditorStop = [this](int c, int r, const QString& v, bool confirmed, bool& valid) {
            log << QStringLiteral("stop %1,%2 '%3' %4").arg(c).arg(r).arg(v, confirmed ? "ok" : "cancel");
            valid = answerValid;
            if (confirmed && valid) model[{c, r}] = v;
        };
        grid->OnGetEditButtonType = [this](int c, int r, EditButtonType& t) {
            if (typeOf) t = typeOf(c, r);
        };
        win.show();
        QApplication::setActiveWindow(&win);
        grid->setFocus();
        waitForFocus();
    }

    bool focused() const { return QApplication::focusWidget() != nullptr; }
    TCellInplaceEdit* ed() const { return grid->InplaceEditor(); }
    bool editorOpen() const {
        return grid->EditorMode() && ed() && ed()->isVisible() && grid->InplaceCell().x != -1;
    }
    QString editorText() const { return ed() ? ed()->Text() : QString(); }
    GridCoord cur() const { return {grid->Col(), grid->Row()}; }

    QWidget* keyTarget() const {
        QWidget* f = QApplication::focusWidget();
        return f ? f : grid;
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent e(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(keyTarget(), &e);
        QKeyEvent u(QEvent::KeyRelease, k, mods, text);
        QApplication::sendEvent(keyTarget(), &u);
    }
    void type(const QString& s) {
        for (QChar c : s) key(c.isLetterOrNumber() ? int(c.toUpper().unicode()) : 0, Qt::NoModifier, QString(c));
    }
    QPoint center(int c, int r) const { return grid->CellRect(c, r).center(); }
    void mouse(QEvent::Type t, QPoint pt, Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* vp = grid->viewport();
        const Qt::MouseButton b = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(t, QPointF(pt), QPointF(vp->mapToGlobal(pt)), b, held, mods);
        QApplication::sendEvent(vp, &e);
    }
    void click(QPoint pt) {
        mouse(QEvent::MouseButtonPress, pt, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, pt, Qt::NoButton);
    }
    void clickCell(int c, int r) { click(center(c, r)); }
    void doubleClickCell(int c, int r) {
        clickCell(c, r);
        mouse(QEvent::MouseButtonDblClick, center(c, r), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, center(c, r), Qt::NoButton);
    }
};

} // namespace tav::test
