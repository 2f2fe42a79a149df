/*
 * Keeps a table of standards to be diluted from one stock and shows the aspirate and diluted
 * volume of each. Edits to a position or concentration, to the stock concentration or to a volume
 * limit end in the member CalculateVolumes, which rewrites the computed columns and repaints the
 * rows. The table cells are the only store of the standards: Rows reads them back as text, and
 * Steps turns that text into the steps the base dialog marks, asks about and prepares. Writing or
 * colouring a cell emits the same signal as typing, so filling_ has to be set while the code
 * itself changes cells.
 */
#include "frame/prep/AutoDiluteDialog.h"

#include "platform/Dialogs.h"
#include "platform/NumText.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <limits>

namespace tav {

namespace {
constexpr int kCols = 5;
const QColor kAqua(0, 255, 255);
const QColor kRed(255, 0, 0);
} // namespace

TfrmAutoDilute::TfrmAutoDilute(int asMaxPos, const QString& mthUnit, QWidget* parent)
    : TPrepDialog(asMaxPos, QStringLiteral("Standard %1"), QStringLiteral("standard"), parent), MthUnit(mthUnit) {
    setObjectName(QStringLiteral("frmAutoDilute"));
    setWindowTitle(QStringLiteral("Auto Dilute Stds"));
    auto* main = new QVBoxLayout(this);

    AdvStringGrid1 = new QTableWidget(kStandardRows, kCols, this);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("AS Position"),
                                               QStringLiteral("Concentration ") + MthUnit,
                                               QStringLiteral("Aspirate Vol (ml)"), QStringLiteral("Diluted Vol (ml)")});
    AdvStringGrid1->verticalHeader()->hide();
    const int widths[kCols] = {25, 81, 136, 106, 108};
    for (int c = 0; c < kCols; ++c)
        AdvStringGrid1->setColumnWidth(c, widths[c]);
    AdvStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // A flat list indexed by row * kCols + column: row 2, column 1 is entry 11. It gets its full
    // size here because SetStandards and cellChanged write by index.
    previous_.resize(kStandardRows * kCols);
    for (int r = 0; r < kStandardRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            auto* it = new QTableWidgetItem(c == 0 ? QString::number(r + 1) : QString());
            Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c == 1 || c == 2)
                f |= Qt::ItemIsEditable;
            it->setFlags(f);
            if (c >= 3)
                it->setBackground(kAqua);
            AdvStringGrid1->setItem(r, c, it);
        }
    AdvStringGrid1->setMinimumSize(460, 24 + kStandardRows * 30);
    main->addWidget(AdvStringGrid1);

    // The base class needs the grid before it can lock it, place the wait panel or show a balloon.
    // The largest int sets no width limit, so the panel becomes the grid's width less 40.
    coverGrid(AdvStringGrid1, std::numeric_limits<int>::max());

    auto* groups = new QHBoxLayout;
    gbxStock = new QGroupBox(QStringLiteral("Stock Solution "), this);
    auto* sf = new QFormLayout(gbxStock);
    edtSamplePos = new QLineEdit(QStringLiteral("1"), gbxStock);
    edtSamplePos->setObjectName(QStringLiteral("edtSamplePos"));
    // The upper bound is held between 1 and kPrepMaxPosition, so an AsMaxPos of 0 still gives a
    // valid range of 1 to 1.
    edtSamplePos->setValidator(new QIntValidator(1, std::min(std::max(AsMaxPos, 1), kPrepMaxPosition), edtSamplePos));
    sf->addRow(QStringLiteral("Sampler Position:"), edtSamplePos);
    auto* concRow = new QHBoxLayout;
    edtStockConc = new QDoubleSpinBox(gbxStock);
    edtStockConc->setObjectName(QStringLiteral("edtStockConc"));
    edtStockConc->setDecimals(1);
    edtStockConc->setRange(0.1, 1e7); // a stock of 0 would divide by zero
    edtStockConc->setValue(500.0);
    edtStockConc->setButtonSymbols(QAbstractSpinBox::NoButtons);
    Label5 = new QLabel(MthUnit, gbxStock);
    concRow->addWidget(edtStockConc);
    concRow->addWidget(Label5);
    sf->addRow(QStringLiteral("Concentration:"), concRow);
    gbxDiluted = new QGroupBox(QStringLiteral("Diluted Standard "), this);
    auto* df = new QFormLayout(gbxDiluted);
    speDilMinVol = new QSpinBox(gbxDiluted);
    speDilMinVol->setObjectName(QStringLiteral("speDilMinVol"));
    speDilMinVol->setRange(20, 30);
    speDilMinVol->setSingleStep(5);
    speDilMinVol->setValue(20);
    speDilMaxVol = new QSpinBox(gbxDiluted);
    speDilMaxVol->setObjectName(QStringLiteral("speDilMaxVol"));
    speDilMaxVol->setRange(10, 50);
    speDilMaxVol->setSingleStep(5);
    speDilMaxVol->setValue(50);
    df->addRow(QStringLiteral("Minimum volume (ml):"), speDilMinVol);
    df->addRow(QStringLiteral("Maximum volume (ml):"), speDilMaxVol);
    groups->addWidget(gbxStock);
    groups->addWidget(gbxDiluted);
    main->addLayout(groups);

    btnCalculate = new QPushButton(QStringLiteral("Calculate"), this);
    // Index 0 lies before the stretch, which puts Calculate at the left edge, away from OK, Cancel
    // and Close.
    addButtons(main)->insertWidget(0, btnCalculate);
    // setPreparing disables these for the length of a run, so the inputs of the volumes cannot
    // change under it; the grid is locked there separately.
    lockedWhilePreparing = {btnCalculate, gbxStock, gbxDiluted};

    connect(btnCalculate, &QPushButton::clicked, this, &TfrmAutoDilute::btnCalculateClick);
    // Connected only after the cells are filled, so building the table does not run the edit
    // handler.
    connect(AdvStringGrid1, &QTableWidget::itemChanged, this, &TfrmAutoDilute::cellChanged);
    // Volumes follow every change of what they are computed from.
    connect(edtStockConc, &QDoubleSpinBox::valueChanged, this, [this] { CalculateVolumes(); });
    // The stock position does not enter the volumes, but a standard at that position is painted
    // red, so a repaint is enough.
    connect(edtSamplePos, &QLineEdit::textChanged, this, [this] { paintRows(); });
    for (QSpinBox* box : {speDilMinVol, speDilMaxVol}) {
        // Snapping waits until editing ends, so a half-typed number is not rounded. Its setValue
        // fires valueChanged, which recomputes the volumes.
        connect(box, &QSpinBox::editingFinished, this, [this, box] { snapToStep(box); });
        connect(box, &QSpinBox::valueChanged, this, [this] { CalculateVolumes(); });
    }
}

QString TfrmAutoDilute::cell(int row, int col) const {
    const QTableWidgetItem* it = AdvStringGrid1->item(row, col);
    return it ? it->text() : QString();
}

void TfrmAutoDilute::setCell(int row, int col, const QString& text) {
    // The earlier value is put back rather than false, so a call from inside a guarded section
    // does not lift the guard too early.
    const bool was = filling_;
    filling_ = true;
    AdvStringGrid1->item(row, col)->setText(text);
    filling_ = was;
}

void TfrmAutoDilute::snapToStep(QSpinBox* box) {
    // Only whole steps of 5 ml: the volume shown is the volume made.
    const int v = box->value();
    // Integer division rounds to the nearest 5: 22 gives 24 / 5 * 5 = 20, and 23 gives 25 / 5 * 5
    // = 25.
    const int snapped = std::clamp((v + 2) / 5 * 5, box->minimum(), box->maximum());
    if (snapped != v)
        box->setValue(snapped);
}

void TfrmAutoDilute::SetStandards(const QList<StandardRow>& rows) {
    filling_ = true;
    for (int r = 0; r < kStandardRows; ++r) {
        // Rows beyond the end of the list get a default StandardRow, so nothing of a longer
        // earlier list stays behind.
        const StandardRow s = r < rows.size() ? rows[r] : StandardRow{};
        AdvStringGrid1->item(r, 1)->setText(s.position.trimmed());
        AdvStringGrid1->item(r, 2)->setText(s.conc.trimmed());
        // A later rejected edit falls back to the proposed text, even where that proposal is
        // itself painted red.
        previous_[r * kCols + 1] = s.position.trimmed();
        previous_[r * kCols + 2] = s.conc.trimmed();
    }
    filling_ = false;
    CalculateVolumes();
}

QList<StandardRow> TfrmAutoDilute::Rows() const {
    QList<StandardRow> rows;
    for (int r = 0; r < kStandardRows; ++r)
        rows << StandardRow{cell(r, 1), cell(r, 2), cell(r, 3), cell(r, 4)};
    return rows;
}

// An empty field reads as 0, which lies below the validator's range.
int TfrmAutoDilute::StockPos() const { return edtSamplePos->text().trimmed().toInt(); }
double TfrmAutoDilute::StockConc() const { return edtStockConc->value(); }
int TfrmAutoDilute::MinVol() const { return speDilMinVol->value(); }
int TfrmAutoDilute::MaxVol() const { return speDilMaxVol->value(); }

void TfrmAutoDilute::CalculateVolumes() {
    QList<StandardRow> rows = Rows();
    // The member hides the namespace function of the same name, hence the qualifier. The function
    // writes the volumes into the local copy; the cells change only through setCell.
    if (tav::CalculateVolumes(rows, StockConc(), MinVol(), MaxVol())) {
        for (int r = 0; r < kStandardRows; ++r) {
            setCell(r, 3, rows[r].aspirate);
            setCell(r, 4, rows[r].diluted);
            // Once a row has received an aspirate volume this stays true, even if later settings
            // blank the columns.
            Calculated = Calculated || !rows[r].aspirate.isEmpty();
        }
    } else {
        // Settings that would give wrong standards compute nothing.
        for (int r = 0; r < kStandardRows; ++r) {
            setCell(r, 3, QString());
            setCell(r, 4, QString());
        }
    }
    paintRows();
}

QList<PrepStep> TfrmAutoDilute::Steps() const {
    return StandardSteps(Rows(), StockPos(), StockConc(), MinVol(), MaxVol());
}

void TfrmAutoDilute::paintRows() {
    // The marks are fetched once for the whole table, so every row is painted from the same state.
    const PotMarks marks = Marks();
    for (int r = 0; r < kStandardRows; ++r)
        paintRow(r, marks);
}

void TfrmAutoDilute::paintRow(int row, const PotMarks& marks) {
    // Backgrounds and tooltips also emit itemChanged; without the guard, painting would start a
    // recalculation that paints again.
    const bool was = filling_;
    filling_ = true;
    for (int c = 3; c <= 4; ++c)
        AdvStringGrid1->item(row, c)->setBackground(cell(row, c) == QStringLiteral("Error") ? kRed : kAqua);
    // Proposals get the checks typed entries get: a cell that fails shows red.
    const QString pos = cell(row, 1);
    // A standard may not stand where the stock stands: with the stock at 1, a standard at 1 is red
    // although 1 is a valid position.
    const bool badPos = !pos.isEmpty() && (!ValidPrepPosition(pos, AsMaxPos) || pos.trimmed().toInt() == StockPos());
    AdvStringGrid1->item(row, 1)->setBackground(badPos ? QBrush(kRed) : QBrush());
    // Must follow the plain background: paintPot recolours only a cell that has a mark, and leaves
    // the red of a bad position.
    paintPot(AdvStringGrid1->item(row, 1), marks, row + 1, badPos);
    const QString conc = cell(row, 2);
    AdvStringGrid1->item(row, 2)->setBackground(!conc.isEmpty() && !ValidStandardConc(conc) ? QBrush(kRed) : QBrush());
    filling_ = was;
}

void TfrmAutoDilute::cellChanged(QTableWidgetItem* item) {
    if (filling_ || !item)
        return;
    const int r = item->row(), c = item->column();
    if (c != 1 && c != 2)
        return;
    const QString text = item->text().trimmed();
    // Empty text is accepted so that a row can be cleared.
    const bool ok = text.isEmpty() || (c == 1 ? ValidPrepPosition(text, AsMaxPos) : ValidStandardConc(text));
    if (!ok) {
        // Written through setCell, so putting the old text back is not taken for another edit.
        setCell(r, c, previous_[r * kCols + c]);
        showBalloon(item, QStringLiteral("Input error"), QStringLiteral("Invalid Entry"));
        return;
    }
    previous_[r * kCols + c] = text;
    CalculateVolumes(); // repaints: a row made and changed now waits for its pot to be emptied
}

void TfrmAutoDilute::SelectStandard(int row) {
    if (row >= 1 && row <= kStandardRows)
        AdvStringGrid1->selectRow(row - 1);
}

void TfrmAutoDilute::btnCalculateClick() {
    // Tells the user why the settings are refused, where CalculateVolumes alone would just blank
    // the columns.
    const QString why = CheckVolumeSettings(StockConc(), MinVol(), MaxVol());
    if (!why.isEmpty()) {
        Dialogs::current().messageDlg(why, MsgType::Error, {MsgResult::Ok});
        return;
    }
    CalculateVolumes();
}

void TfrmAutoDilute::btnOkClick() {
    if (Preparing())
        return; // one preparation at a time
    QString why = CheckVolumeSettings(StockConc(), MinVol(), MaxVol());
    if (why.isEmpty()) {
        // Has to run before CheckStandards, which receives the volumes through Rows.
        CalculateVolumes(); // always from the table as it stands
        why = CheckStandards(Rows(), StockPos(), AsMaxPos);
    }
    if (prepare(why, QStringLiteral("No dilutor to prepare the standards."),
                QStringLiteral("Standard %1 was not made"), QStringLiteral("; the standards before it are in the sequence")))
        accept();
}

} // namespace tav
