#include "frame/sequence/MultiAdd.h"

#include "analysis/sequence/SequenceFiles.h"
#include "frame/sequence/SequenceChecks.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceTexts.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"
#include "records/GlobalProcedures.h"
#include "records/Setup.h"

#include <cmath>
#include <vector>

namespace tav {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isLetter(QChar c) { return c.isLetter(); }

} // namespace

SampleId ParseSampleId(const QString& id) {
    SampleId s;
    if (id.isEmpty())
        return s;
    const QChar last = id.back();
    if (isDigit(last))
        s.mId = last;
    else if (isLetter(last))
        s.rId = last;
    for (qsizetype i = id.size() - 2; i >= 0; --i) {
        const QChar c = id[i];
        if (isLetter(c)) {
            if (s.mId.isEmpty())
                s.rId.prepend(c);
            else
                s.lId.prepend(c);
        } else if (isDigit(c)) {
            if (!s.lId.isEmpty())
                s.lId.prepend(c);
            else
                s.mId.prepend(c);
        }
    }
    return s;
}

QString SampleId::Next(const QString& digits) { return NextRunningNumber(digits); }

bool MultiAddRows(SequenceEditor& ed, const MultiAddOptions& o) {
    Dialogs& dlg = ed.dialogs();
    const TSetup& setup = ed.Setup();
    // Without an instrument (the editor) positions are numbers as well, never wrapped.
    const bool sampler = setup.SampType != 0 || ed.Context().NoInstrument;
    const bool anyCheck = o.CheckAfterCal || o.AddCheck || o.CheckAfterLast;
    const int samples = std::max(o.Samples, 1);
    const int every = std::max(o.Every, 1);

    // ---- everything checked before a row is written ----
    // Mass and volume must be numbers above 0: 0 or below would make the factor
    // infinite or 0, and other text (a lone decimal separator) would become the
    // default mass and stop the save and the run at these rows.
    double mass = 0, vol = 0;
    if (!PositiveNumber(o.Mass, mass) || !PositiveNumber(o.Volume, vol)) {
        dlg.showMessage(SeqTr(SeqText::MassVolumeAbove0));
        return false;
    }
    // A start off the tray would silently begin elsewhere.
    if (sampler && setup.SampType != 0 && setup.MaxTrayPos > 0 && o.StartPos > setup.MaxTrayPos) {
        dlg.showMessage(SeqTr(SeqText::StartNotOnTray).arg(o.StartPos).arg(setup.MaxTrayPos));
        return false;
    }
    SequenceCheck check;
    if (anyCheck) {
        if (o.Check.isEmpty()) {
            dlg.showMessage(SeqTr(SeqText::ChooseCheck));
            return false;
        }
        QString error;
        if (!ReadSequenceCheck(o.Check, check, error)) {
            dlg.showMessage(error);
            return false;
        }
    }
    const SampleId id = ParseSampleId(o.ID.toUpper());
    if (id.mId.isEmpty() && samples > 1)
        dlg.showMessage(SeqTr(SeqText::IdDoesNotCount).arg(o.ID.toUpper()));

    QList<SequenceStandard> standards;
    if (o.AutoCal) {
        if (ed.Context().CalibrationStandards)
            standards = ed.Context().CalibrationStandards();
        if (standards.isEmpty())
            for (int i = 0; i < 3; ++i)
                standards << SequenceStandard{QString::number(i + 1), QString::number(o.Runs), float(i)};
    }

    // ---- the block as a plan of rows ----
    enum Kind { Standard, CheckRow, SampleRow };
    std::vector<Kind> plan;
    for (int i = 0; i < standards.size(); ++i)
        plan.push_back(Standard);
    if (o.CheckAfterCal)
        plan.push_back(CheckRow);
    const int count = samples + (o.CheckAfterLast ? 1 : 0) + (o.AddCheck ? samples / every : 0);
    int j = 0;
    for (int k = 1; k <= count; ++k) {
        if (k == count && o.CheckAfterLast) {
            // No second check right after one.
            if (plan.empty() || plan.back() != CheckRow)
                plan.push_back(CheckRow);
        } else if (o.AddCheck && j == every) {
            plan.push_back(CheckRow);
            j = 0;
        } else {
            plan.push_back(SampleRow);
            ++j;
        }
    }

    // ---- room for all of it after the last row holding data ----
    TStringTable& g = ed.Grid();
    // The editor starts at its first empty row and makes room there for the whole
    // block; the acquisition program appends after its last row holding data.
    int row = ed.FreeRowFor(int(ed.Context().EditorForm ? plan.size() : standards.size()));
    {
        // From the first row after the standards: `count` rows (the checks
        // counted in) and one more; one row more again when exactly the samples
        // and one row are left.
        const int emptyRow = row + int(standards.size());
        const int all = count + (o.CheckAfterCal ? 1 : 0);
        if (g.RowCount() - emptyRow - 1 < all)
            g.setRowCount(emptyRow + all + 1);
        else if (g.RowCount() - emptyRow == samples + 1)
            g.setRowCount(g.RowCount() + 1);
    }

    int pos = std::max(o.StartPos, 1);
    QString middle = id.mId;
    const QString df = SeqGeneral(vol / mass);
    int stdIndex = 0;
    for (Kind kind : plan) {
        switch (kind) {
        case Standard: {
            const SequenceStandard& s = standards[stdIndex];
            g.setCells(1, row, sampler ? s.Position : QStringLiteral("M"));
            g.setCells(2, row, s.Runs);
            g.setCells(3, row, QStringLiteral("Cal"));
            g.setCells(4, row, SeqGeneral(s.Conc));
            g.setCells(5, row, stdIndex == 0 ? QStringLiteral("New Cal") : QString());
            ++stdIndex;
            break;
        }
        case CheckRow:
            FillCheckRow(g, row, check);
            if (!sampler)
                g.setCells(1, row, QStringLiteral("M"));
            break;
        case SampleRow:
            g.setCells(1, row, sampler ? QString::number(pos) : QStringLiteral("M"));
            if (sampler)
                pos = setup.MaxTrayPos > 0 && pos >= setup.MaxTrayPos ? 1 : pos + 1;
            g.setCells(2, row, QString::number(o.Runs));
            g.setCells(3, row, QStringLiteral("Sample"));
            g.setCells(4, row, o.Name);
            g.setCells(5, row, id.lId + middle + id.rId);
            g.setCells(6, row, o.Mass);
            g.setCells(7, row, o.Volume);
            g.setCells(8, row, df);
            if (!middle.isEmpty())
                middle = SampleId::Next(middle);
            break;
        }
        ++row;
    }
    // The editor's defaults follow the rows typed, not this dialog.
    if (!ed.Context().EditorForm) {
        ed.Context().Sequence->defaultMass = o.Mass;
        ed.Context().Sequence->defaultVol = o.Volume;
    }
    ed.Context().Sequence->SeqModified = true;
    ed.RenumberEditorLines(1);
    return true;
}

} // namespace tav
