/*
 * Shows the dilutor dialogs of one instrument slot and lets their runs write into the slot's
 * sequence grid. A button click builds a dialog on the stack and gives it callbacks, and
 * execDialog attaches a TDilutorPreparation for as long as it is open. The dialog's onPrepare
 * comes back through PrepareStandards or PrepareSamples into run, which works on the grid and
 * reports to the status panel. The pots and the record outlive the dialogs, while prep_ exists
 * only inside execDialog, so code that can be called at other times tests it first.
 */
#include "frame/prep/SlotPreparation.h"

#include "analysis/sequence/SequenceFiles.h"
#include "engine/prep/SamplesPrep.h"
#include "engine/prep/StandardsPrep.h"
#include "frame/InstrumentSlot.h"
#include "frame/prep/AutoDiluteDialog.h"
#include "frame/prep/SamplePrepDialog.h"
#include "frame/sequence/SequenceGrid.h"
#include "instruments/sampler/ASampler.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/GuardedApplication.h"
#include "records/TVTypesLib.h"
#include "review/report/ReportForms.h"

#include <QAction>
#include <QApplication>

namespace tav {

TSlotPreparation::TSlotPreparation(TInstrumentSlot& slot, std::function<void(int, const QString&)> status,
                                   QObject* parent)
    : QObject(parent), slot_(slot), status_(std::move(status)) {}

TSlotPreparation::~TSlotPreparation() = default;

// A slot without a sampler counts as not primed; the null test must stay in front of the Dilutor()
// calls.
bool TSlotPreparation::DilutorPrimed() const {
    return slot_.ASampler && slot_.ASampler->Dilutor().UseDilutor() && slot_.ASampler->Dilutor().Primed();
}

void TSlotPreparation::EnableButtons(bool autoDilute) {
    // Either action may still be unset. autoDilute alone does not enable a button: the dilutor
    // must be primed as well.
    for (QAction* a : {tbnAutoDiluteStds, tbnAutoDiluteSamp})
        if (a)
            a->setEnabled(autoDilute && DilutorPrimed());
}

bool TSlotPreparation::mayOpenDialog() {
    if (!DilutorPrimed() || (prep_ && prep_->Busy()))
        return false;
    // Clamped to 1 so that neither row 0 nor column 0 gets selected: column 0, row 3 becomes
    // column 1, row 3.
    if (slot_.Editor)
        slot_.Editor->SelectEditorCell(std::max(slot_.Editor->Editor().CurrentCol, 1),
                                       std::max(slot_.Editor->Editor().CurrentRow, 1));
    return true;
}

TPotRecord& TSlotPreparation::record() {
    // Loaded on the first call only; later calls return the same object, so the pointer given to a
    // preparation stays good for the life of the slot.
    if (!record_) {
        record_ = std::make_unique<TPotRecord>(PotRecordPath(slot_.Number));
        LoadOrWarn(*record_, "Dilutor preparation");
    }
    return *record_;
}

void TSlotPreparation::execDialog(TPrepDialog& dlg) {
    prep_ = std::make_unique<TDilutorPreparation>(*slot_.ASampler, pots_);
    prep_->SetRecord(&record());
    // The marks follow the sequence as it is now: a row cut or a new sequence
    // since the pot was made.
    prep_->SetSequence(slot_.SeqContext.Sequence ? &slot_.SeqContext.Sequence->Grid : nullptr);
    prep_->SetExecutedRows(executedRows());
    dlg.AttachPreparation(prep_.get());
    dlg.onAbort = [this] { AbortPrepareStandards(); }; // standards and samples stop alike
    dlg.exec();
    // exec() ran its own event loop, so the sequence pointer and the executed rows are read afresh
    // before Settle gets the grid.
    if (SequenceSlot* seq = slot_.SeqContext.Sequence) {
        prep_->SetExecutedRows(executedRows());
        prep_->Settle(seq->Grid, &seq->SeqModified);
        if (slot_.Editor)
            slot_.Editor->Refresh();
    }
    // The dialog belongs to the caller and outlives this call, so its pointer is cleared before
    // reset() destroys the preparation.
    dlg.Preparation = nullptr;
    prep_.reset();
}

void TSlotPreparation::SequenceLoaded() {
    // A busy preparation was built on the same pots_, so a load leaves them alone until it has
    // ended.
    if (slot_.SeqContext.Sequence && !(prep_ && prep_->Busy())) {
        // A pot is known by what the dilutor put there, whatever row was last at it.
        pots_.Loaded(slot_.SeqContext.Sequence->Grid, executedRows(), &record());
    }
}

void TSlotPreparation::EmptiedByRun(int pot) {
    // Observe gets the grid as it is now before the pot is marked emptied; without a sequence only
    // the marking is done.
    if (slot_.SeqContext.Sequence)
        pots_.Observe(slot_.SeqContext.Sequence->Grid, executedRows());
    pots_.Emptied(pot);
}

int TSlotPreparation::executedRows() const {
    // The rows the sequence page keeps from editing: those the run has executed
    // and the one it stands on; a stopped run resumes after them.
    const SequenceContext& ctx = slot_.SeqContext;
    // An unset callback counts as 0. With the run standing on row 5 and 4 rows executed the result
    // is 5; if RowNumber then drops to 0, the 4 still holds.
    return std::max(ctx.RowNumber ? ctx.RowNumber() : 0, ctx.ExecutedRows ? ctx.ExecutedRows() : 0);
}

void TSlotPreparation::tbnAutoDiluteStdsClick(QWidget* parent) {
    if (!mayOpenDialog())
        return;
    // The unit serves as an index, so both ends are tested: a value outside the table gives an
    // empty unit name, and a slot without a method uses 0.
    const qint32 unit = slot_.Method ? slot_.Method->MethodRec.mMethod.MthUnit : 0;
    const QString unitName = unit >= 0 && unit < qint32(ConcUnitNames.size()) ? ConcUnitNames[size_t(unit)] : QString();
    TfrmAutoDilute dlg(slot_.Setup.MaxTrayPos, unitName, parent);
    QList<StandardRow> rows;
    if (slot_.SeqContext.CalibrationStandards)
        for (const SequenceStandard& s : slot_.SeqContext.CalibrationStandards())
            rows << StandardRow{s.Position, StandardConcText(s.Conc), {}, {}};
    dlg.SetStandards(rows);
    pots_.SetMethodStandards(int(rows.size()));
    dlg.onPrepare = [this](int& failed) { return PrepareStandards(failed); };
    dlg.onCheck = [this, &dlg] {
        return CheckPrepTargets(dlg.Steps(), *slot_.ASampler, QStringLiteral("Standard %1"));
    };
    // PrepareStandards takes its steps through this pointer, so it is set before the dialog opens.
    // Once cleared, a call returns Aborted.
    frmAutoDilute = &dlg;
    execDialog(dlg);
    frmAutoDilute = nullptr;
}

void TSlotPreparation::tbnAutoDiluteSampClick(QWidget* parent) {
    if (!mayOpenDialog())
        return;
    TfrmSamplePrep dlg(slot_.Setup.MaxTrayPos, ExeFilePath, parent);
    dlg.SampleNames = SampleNames;
    // namesChanged is looked up at the call, not when the dialog is built, so a handler set in
    // between is still reached.
    dlg.onNamesChanged = [this] {
        if (namesChanged)
            namesChanged();
    };
    dlg.onPrepare = [this](int& failed) { return PrepareSamples(failed); };
    dlg.onCheck = [this, &dlg] {
        return CheckPrepTargets(dlg.Steps(), *slot_.ASampler, QStringLiteral("Row %1"));
    };
    dlg.setPrintHooks([this, &dlg](const TStringTable& t) { printTable(t, report::PrintMode::Print, &dlg); },
                      [this, &dlg](const TStringTable& t) { printTable(t, report::PrintMode::Preview, &dlg); });
    frmSamplePrep = &dlg;
    execDialog(dlg);
    frmSamplePrep = nullptr;
}

void TSlotPreparation::printTable(const TStringTable& table, report::PrintMode mode, QWidget* parent) {
    // Filled in on a copy: the defaults below capture this dialog as parent and must not remain in
    // Reports after it closes.
    report::ReportOutputs out = Reports;
    if (!out.showError)
        out.showError = [](const QString& text) {
            Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok});
        };
    if (!out.print)
        out.print = [parent](report::Report& r) { return report::PrintWithDialog(r, parent); };
    if (!out.preview)
        out.preview = [parent](report::Report& r) { report::Preview(r, parent); };
    GuardedApplication::guarded([&] {
        report::ReportContext ctx;
        ctx.userName = CurrentUserName();
        ctx.paper = report::DefaultPaper();
        report::RunReport(report::ReportKind::SamplePrep, mode,
                          [&]() -> std::unique_ptr<report::Report> { return report::SamplePrepReport(table, ctx); },
                          out);
    });
}

TDilutorPreparation::Outcome TSlotPreparation::run(const QList<PrepStep>& steps, bool markFirst, int& failedRow,
                                                   const std::function<void(int)>& select) {
    const int panel = slot_.Number;
    if (status_)
        status_(panel, QStringLiteral("Preparing Please wait... "));
    SequenceSlot* seq = slot_.SeqContext.Sequence;
    // Without a sequence the rows go into a scratch grid dropped on return, and there is no
    // modified flag to set.
    TStringTable scratch;
    TStringTable& grid = seq ? seq->Grid : scratch;
    bool* modified = seq ? &seq->SeqModified : nullptr;
    prep_->SetExecutedRows(executedRows());
    // prep_ can serve several runs while the dialog stays open, so both connections end with this
    // run; left in place, a second run would call select twice for each row.
    auto c1 = connect(prep_.get(), &TDilutorPreparation::rowStarted, this, [select](int row) { select(row); });
    auto c2 = connect(prep_.get(), &TDilutorPreparation::rowMade, this, [this] {
        if (slot_.Editor)
            slot_.Editor->Refresh();
    });
    // The status never stays at "Preparing" once the run has ended, however it ended.
    struct Ended {
        TSlotPreparation& p;
        QMetaObject::Connection c1, c2;
        bool told = false;
        ~Ended() {
            disconnect(c1);
            disconnect(c2);
            if (!told && p.status_)
                p.status_(p.slot_.Number, QStringLiteral("Preparation Aborted"));
        }
    } ended{*this, c1, c2};
    const TDilutorPreparation::Outcome outcome = prep_->Run(steps, grid, modified, markFirst);
    // If Run throws, told is still false and the destructor reports the abort. After a normal
    // return it only disconnects, and the status is set below from the outcome.
    ended.told = true;
    failedRow = prep_->FailedRow();
    if (slot_.Editor)
        slot_.Editor->Refresh();
    if (status_)
        status_(panel, outcome == TDilutorPreparation::Outcome::Done ? QStringLiteral("Ready")
                                                                      : QStringLiteral("Preparation Aborted"));
    return outcome;
}

TDilutorPreparation::Outcome TSlotPreparation::PrepareStandards(int& failedRow) {
    // Returning here leaves failedRow as the caller set it.
    if (!frmAutoDilute || !prep_)
        return TDilutorPreparation::Outcome::Aborted;
    TfrmAutoDilute* d = frmAutoDilute;
    return run(d->Steps(), true, failedRow, [d](int row) { d->SelectStandard(row); });
}

void TSlotPreparation::AbortPrepareStandards() {
    // Shown before the request, since the final text comes from run once Run has returned.
    if (status_)
        status_(slot_.Number, QStringLiteral("Aborting Please wait... "));
    if (prep_)
        prep_->Abort();
}

TDilutorPreparation::Outcome TSlotPreparation::PrepareSamples(int& failedRow) {
    if (!frmSamplePrep || !prep_)
        return TDilutorPreparation::Outcome::Aborted;
    TfrmSamplePrep* d = frmSamplePrep;
    // Differs from the standards in passing false for markFirst and in selecting rows of the
    // sample table.
    return run(d->Steps(), false, failedRow, [d](int row) { d->SelectSample(row); });
}

} // namespace tav
