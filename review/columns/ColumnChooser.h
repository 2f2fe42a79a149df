#pragma once
#include "review/GridStatus.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The column chooser of a results grid, as plain logic: shows and hides the 24
// attribute columns on the window's column status (the grid follows at once),
// restores the state it opened with, and loads and saves column schemes
// (AppDir + "/Schemes/<name>.vew", section "VisibleCols", keys Column0..Column23).
namespace tav {

class TColumnChooser {
public:
    // status: the grid's row of ResGridStatus; applyToGrid: the grid shows the
    // status again (widths of visible columns, hidden ones hidden).
    TColumnChooser(QList<TGridStatus>& status, std::function<void()> applyToGrid, const QString& appDir);

    // "Default" and the scheme names in the folder's order.
    QStringList Schemes;
    // One caption and check state per attribute.
    QStringList Captions;
    QList<bool> Checked;
    int Selected = 0;

    // Captions, check states and the state to return to.
    void ConfigureResGrid();
    bool ShowEnabled() const { return Selected >= 0 && Selected < Checked.size() && !Checked[Selected]; }
    bool HideEnabled() const { return Selected >= 0 && Selected < Checked.size() && Checked[Selected]; }
    // Bold in the list: every attribute but the two masses and the two volumes.
    static bool BoldItem(int attribute);

    void SetChecked(int attribute, bool checked);
    void Show() { SetChecked(Selected, true); }
    void Hide() { SetChecked(Selected, false); }
    // Back to the state at opening (also Cancel).
    void Reset();
    // A scheme chosen: "Default" shows every column; a scheme file is loaded.
    void SchemeChosen(const QString& name);
    // Raises std::runtime_error "Cannot open file: <name>" for a missing file
    // (nothing changes). Keys that are missing keep their item's state.
    void LoadColumnScheme(const QString& fileName);
    // Writes the check states; lists the scheme once.
    void SaveColumnScheme(const QString& fileName);
    // Asks for a name (in the scheme folder, created when missing; "Cannot create
    // directory: <folder>" when it cannot be) and saves there. A name the user
    // points elsewhere is saved under its own name in the scheme folder, so the
    // list always loads what it shows. False when cancelled.
    bool SaveAs();

private:
    // One item's check state and its column's visibility; the grid follows on applyToGrid.
    void check(int attribute, bool on);
    void applyToGrid();

    QList<TGridStatus>& status_;
    std::function<void()> apply_;
    QString appDir_;
    QList<bool> resetValues_;
};

} // namespace tav
