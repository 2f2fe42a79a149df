#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <functional>

#include "EditTestUtil.h"
#include "treegrid/grid/CellInplaceEdit.h"
#include "treegrid/grid/FixSelCustomGrid.h"

// A grid made for editing tests: 6 columns, 30 rows, cell texts kept in a
// small model that OnGetEditText reads and an accepted OnEditorStop writes.
namespace tav::test {

inline void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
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
        waitMs(10);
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
