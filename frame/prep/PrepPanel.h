#pragma once
#include "engine/prep/DilutorPrep.h"

#include <functional>

class QAbstractItemView;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tav {

// The panel both preparation dialogs lay over their grid while the dilutor
// works, and the run and abort steps they share.
struct PrepPanel {
    QWidget* panel = nullptr;
    QLabel* label = nullptr;
    QProgressBar* progress = nullptr;
};

// A hidden boxed panel with the "Preparing Please Wait" line and a busy bar.
PrepPanel MakePrepPanel(QWidget* parent);

// Shows or hides the panel (the caller placed it) with the wait cursor.
void ShowPrepPanel(const PrepPanel& p, bool on);

// While a run lasts the grid takes no edits and selects whole rows (the row
// being made shows).
void LockPrepGrid(QAbstractItemView* grid, bool on);

// Runs prepare with the dialog set busy around it, also when it throws.
TDilutorPreparation::Outcome RunPreparation(const std::function<TDilutorPreparation::Outcome(int&)>& prepare,
                                            int& failed, const std::function<void(bool)>& setPreparing);

// Cancel during a run: says so on the panel, disables Cancel, asks the dilutor
// to stop. OK comes back only when the run itself has ended.
void BeginAbort(const PrepPanel& p, QPushButton* cancel, const std::function<void()>& onAbort);

} // namespace tav
