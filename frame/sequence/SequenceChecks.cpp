/*
 * Reads check names from the library and single checks from their files, and writes a check into a
 * row of the sequence table. A check travels from file to row as a SequenceCheck:
 * ReadSequenceCheck fills it and FillCheckRow spreads it over the cells. The same stored fields
 * mean different things by check type, so the position and limit cells are worked out in
 * FillCheckRow alone.
 */
#include "frame/sequence/SequenceChecks.h"
#include "platform/OwnLocks.h"
#include "platform/OwnFiles.h"

#include "analysis/checks/CheckFiles.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/StringTable.h"
#include "records/LibraryRecords.h"
#include "records/RecordBytes.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace tav {

namespace {

QString general(double v) { return FloatToStrGeneral(v, 7, 4); }

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

// Any spelling of "qc" comes out as "QC", the form that case-sensitive searches in the sequence
// editor look for. Other types are returned as stored.
QString SequenceCheck::RowType() const {
    if (sameText(QcType, "QC"))
        return IgnoreBlankSubChk ? QStringLiteral("QC + IBSUB") : QStringLiteral("QC");
    return QcType;
}

// The two parts are independent: without retry, RepeatFrom 5 and NumRepeats 1 give "Repeat from:
// 5x1", and an action other than Repeat is shown as stored.
QString SequenceCheck::ActionText() const {
    QString text = retry ? QStringLiteral("R%1 + ").arg(nRetries) : QString();
    if (sameText(ErrorAction, "Repeat"))
        text += QStringLiteral("Repeat from: %1x%2").arg(RepeatFrom).arg(NumRepeats);
    else
        text += ErrorAction;
    return text;
}

QStringList CheckLibraryNames(const QString& key) {
    QStringList names;
    const QString lib = JoinPath(ChecksFolder(), QStringLiteral("Check.lib"));
    OwnFile f(lib);
    // No list from a file too large to be a library (the start names it).
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxLibraryBytes)
        return names;
    const QByteArray all = f.readAll();
    // The library is a plain run of records of one size. The loop condition leaves out an
    // incomplete record at the end.
    for (qsizetype off = 0; off + TChkLibRec::Size <= all.size(); off += TChkLibRec::Size) {
        TChkLibRec rec;
        try {
            rec.read(all.constData() + off);
        } catch (...) {
            break; // a damaged entry ends the list
        }
        // The key matches as a case-sensitive part of the type, so "QC" also finds longer types
        // that contain it.
        if (key.isEmpty() || rec.QcType.str().contains(key))
            names << rec.FileName.str();
    }
    return names;
}

// `check` is overwritten only after the file has been read in full; on false it still holds what
// the caller had in it.
bool ReadSequenceCheck(const QString& name, SequenceCheck& check, QString& error) {
    const QString path = CheckFilePath(name);
    if (path.isEmpty()) {
        error = QStringLiteral("'%1' is not a check name").arg(name);
        return false;
    }
    TCheckFileRec r;
    try {
        r = ReadCheckFile(path);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    check = SequenceCheck{};
    check.QcType = r.def.QcType.str();
    check.QcName = r.def.QcName.str();
    check.SamplerPos = r.def.SamplerPos.str();
    check.MinLimit = r.def.MinLimit;
    check.MaxLimit = r.def.MaxLimit;
    check.ErrorAction = r.def.ErrorAction.str();
    check.NumRepeats = r.def.NumRepeats;
    check.RepeatFrom = r.def.RepeatFrom;
    check.IgnoreBlankSubChk = bool(r.IgnoreBlankSubChk);
    check.nRuns = r.nRuns;
    check.retry = bool(r.retry);
    check.nRetries = r.nRetries;
    return true;
}

void FillCheckRow(TStringTable& grid, int row, const SequenceCheck& c) {
    grid.setCells(3, row, c.RowType());
    grid.setCells(4, row, c.QcName);
    grid.setCells(5, row, c.ActionText());
    // A check stored with no runs gets 1, since the row check refuses anything below that.
    grid.setCells(2, row, QString::number(c.nRuns > 0 ? c.nRuns : 1));
    const bool pair = sameText(c.QcType, "RPD") || sameText(c.QcType, "PR");
    if (!pair) {
        grid.setCells(1, row, c.SamplerPos);
        grid.setCells(6, row, general(c.MinLimit));
        grid.setCells(7, row, general(c.MaxLimit));
        return;
    }
    // The duplicate (or spiked and unspiked) positions are the stored limits; the
    // error sits in the position field.
    grid.setCells(1, row, c.MinLimit == -1.0f || c.MaxLimit == -1.0f
                              ? QStringLiteral("M")
                              : general(c.MinLimit) + QLatin1Char(',') + general(c.MaxLimit));
    if (sameText(c.QcType, "RPD")) {
        grid.setCells(6, row, QStringLiteral("0"));
        grid.setCells(7, row, c.SamplerPos);
    } else {
        // The stored half width is spread around 100 percent: "10" gives the limits 90 and 110.
        // Text that is no whole number counts as 0 and gives 100 and 100.
        const int x = StrToIntDef(c.SamplerPos.trimmed(), 0);
        grid.setCells(6, row, QString::number(100 - x));
        grid.setCells(7, row, QString::number(100 + x));
    }
}

} // namespace tav
