#pragma once
#include "engine/prep/DilutorPrep.h"

#include <QDialog>
#include <QList>
#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace tav {

// What both preparation dialogs share: the OK / Cancel / Close row, the panel
// laid over the grid while the dilutor works, the run and its stop, and the
// balloon over a refused cell. OK runs onPrepare with only Cancel live; a
// cancelled or failed run leaves the dialog open and the next OK resumes at
// the first row not made.
class TPrepDialog : public QDialog {
    Q_OBJECT
public:
    int AsMaxPos;
    bool AbortPrepare = false;

    // The preparation and its stop (the main window's Prepare... and
    // AbortPrepare...); failedRow names the row that was not made.
    std::function<TDilutorPreparation::Outcome(int& failedRow)> onPrepare;
    std::function<void()> onAbort;
    // What the dilutor itself refuses once the table is right (a pot it cannot
    // fill): the message, or empty when the preparation may start.
    std::function<QString()> onCheck;
    // The preparation while the dialog is open (none in tests of the dialog
    // alone): which rows are made, and the pots that hold what an earlier start
    // put there. OK asks about each such pot before filling it.
    TDilutorPreparation* Preparation = nullptr;
    // Sets Preparation and shows what its pots hold (a dialog opened again on
    // a preparation cut short shows its rows made and its pot cut short).
    void AttachPreparation(TDilutorPreparation* prep);

    // The steps the table stands for, as a preparation would run them.
    virtual QList<PrepStep> Steps() const = 0;
    // Rows not made whose pot holds what an earlier start put there.
    QList<HeldPot> HeldPots() const;
    // Rows whose pot holds their dilution and whose row is in the sequence: OK
    // leaves them be.
    QSet<int> MadeRows() const;
    // Rows whose pot holds their dilution while their row is gone from the
    // sequence: OK asks whether to enter the row again as the pot stands.
    QSet<int> UnenteredRows() const;

    // What each row's pot shows.
    struct PotMarks {
        QList<HeldPot> held;
        QSet<int> made, unentered;
        const HeldPot* heldAt(int row) const;
    };
    PotMarks Marks() const;

    // The text of the last balloon ("" none), for the checks' tests.
    QString LastBalloon() const { return lastBalloon_; }
    bool Preparing() const { return preparing_; }

    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnClose;
    QWidget* Panel1;
    QLabel* lblPanel;
    QProgressBar* progress;

public slots:
    virtual void btnOkClick() = 0;
    // Cancel during a run: says so on the panel, disables Cancel, asks the
    // dilutor to stop. OK comes back only when the run itself has ended.
    void btnCancelClick();
    // Escape while a preparation runs: only Cancel stops it.
    void reject() override;

protected:
    // rowLabel names a row in messages ("Standard %1"), noun says what one is ("standard").
    TPrepDialog(int asMaxPos, const QString& rowLabel, const QString& noun, QWidget* parent);

    // The grid the busy panel covers (at most panelMaxWidth wide, centred).
    void coverGrid(QTableWidget* grid, int panelMaxWidth);
    // The OK / Cancel / Close row, returned for the dialog's own buttons.
    QHBoxLayout* addButtons(QVBoxLayout* main);
    // Further controls that take no input while a preparation runs.
    QList<QWidget*> lockedWhilePreparing;

    // After the dialog's own checks (why: the first refusal, or empty): the
    // dilutor's checks, then the run. True when every row was made.
    // failedText names the row not made ("Standard %1 was not made"); madeBefore
    // follows it where rows before it were made ("; the standards before it are
    // in the sequence"), then the reason the preparation gave.
    bool prepare(QString why, const QString& noDilutor, const QString& failedText, const QString& madeBefore);
    void showBalloon(QTableWidgetItem* item, const QString& title, const QString& text);
    // The pot's cell of a row (1-based) shows whether it is made, made with its
    // row gone from the sequence, or not made with its pot held; a cell that
    // fails its check (bad) shows none of these.
    void paintPot(QTableWidgetItem* potCell, const PotMarks& marks, int row, bool bad);
    // Repaints every row (after a run changed which rows are made or held).
    virtual void paintRows() = 0;
    void setBalloonText(const QString& text) { lastBalloon_ = text; }

    void resizeEvent(QResizeEvent* event) override;

private:
    void setPreparing(bool on);
    // Asks about each held pot of the steps to run: Yes (emptied) frees it, No
    // leaves its row out. False when the user cancels the start.
    bool askHeldPots();
    QString rowName(int row) const { return rowLabel_.arg(row); }
    // A step's sequence row as the questions name it: "12 Cal 25".
    QString rowText(const PrepStep& step) const;
    // "holds the sample "Soil", ID "S1", named by sequence row 3": what the pot
    // holds (what: the record's words, else the slot's model) and the sequence
    // rows still to run at it.
    QString potContentText(int pot, const QString& what) const;
    // " Sequence row 1 has been run ..." for pots whose rows the run has executed; empty none.
    QString runRowsText(const QList<int>& pots) const;
    // " Sequence row 9 stands at position 13 as ..." for rows of the user's at the step's pot; empty none.
    QString ownRowsText(const PrepStep& step) const;
    // " Sequence row 6 ("22 Sample Soil B") stands at position 22; Yes takes it out." for every
    // other row still to run at the step's pot (the user's, edited, of any type); empty none.
    QString otherRowsText(const PrepStep& step) const;
    // " Sequence row 5 ("21 Sample Soil") stands at position 21; it is removed ..." when the pot's
    // row still to run is of the other kind (a sample's, for a standard); empty none.
    QString otherKindText(const PrepStep& step) const;
    void placePanel();

    QString rowLabel_, noun_;
    QTableWidget* grid_ = nullptr;
    int panelMaxWidth_ = 0;
    QString lastBalloon_;
    bool preparing_ = false;
    // The steps of the last run that made every row, as the table stood.
    QList<PrepStep> finishedSteps_;
};

} // namespace tav
