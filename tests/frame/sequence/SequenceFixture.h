/*
 * Puts a sequence editor over one slot held in memory, so tests can work on its table without a
 * running instrument. SetUp fills the context with pointers to the fixture's own members and with
 * callbacks that read the run state at call time, so a test steers a run by plain assignment. The
 * application folder and the decimal separator are process-wide: they are swapped here and
 * restored in TearDown, so a derived fixture must call both base methods.
 */
#pragma once
#include "common/TempDir.h"
#include "analysis/sequence/SequenceFiles.h"
#include "frame/Settings.h"
#include "frame/sequence/SequenceEditor.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "records/LibraryRecords.h"
#include "records/RecordBytes.h"
#include "records/Setup.h"

#include <gtest/gtest.h>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in QString's namespace,
// also where Qt is built inside one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// One slot's sequence with a 60-position tray of sampler model 3, scripted dialogs
// and a data folder of its own.
struct SequenceFixture : ::testing::Test {
    tav::ScriptedDialogs dlg;
    TempDir dir;
    tav::SequenceSlot seq{50};
    tav::TSetup setup;
    int rowNumber = 0;
    int executed = 0;
    bool running = false;
    tav::SampleNamesList names;
    tav::SequenceContext ctx;
    std::unique_ptr<tav::SequenceEditor> ed;
    QString oldAppDir;
    QChar oldSep;

    void SetUp() override {
        tav::TextTable::instance().setActiveLanguage(tav::TextTable::English);
        oldSep = tav::DecimalSeparator();
        tav::DecimalSeparator() = u'.';
        oldAppDir = tav::AppDir();
        tav::AppDir() = dir.path();
        setup.SampType = 3;
        setup.MaxTrayPos = 60;
        seq.defaultMass = QStringLiteral("1.00");
        seq.defaultVol = QStringLiteral("50");
        ctx.Number = 1;
        ctx.Sequence = &seq;
        ctx.Setup = &setup;
        ctx.RowNumber = [this] { return rowNumber; };
        ctx.ExecutedRows = [this] { return executed; };
        ctx.Running = [this] { return running; };
        ctx.SampleNames = &names;
        ed = std::make_unique<tav::SequenceEditor>(ctx);
        ed->WriteHeadings();
    }
    void TearDown() override {
        tav::AppDir() = oldAppDir;
        tav::DecimalSeparator() = oldSep;
    }

    tav::TStringTable& g() { return seq.Grid; }
    // Columns 1.. of a row.
    void put(int row, const QStringList& cells) {
        for (int i = 0; i < cells.size(); ++i)
            g().setCells(i + 1, row, cells[i]);
    }
    // Column 0 is dropped, so entry 0 of the result is column 1, as in put().
    QStringList cells(int row) const { return seq.Grid.Rows(row).mid(1); }
    // Both ends are included: from 1 to 7 gives seven entries.
    QStringList column(int col, int from, int to) const {
        QStringList out;
        for (int r = from; r <= to; ++r)
            out << seq.Grid.Cells(col, r);
        return out;
    }

    // A check file and its library entry.
    void writeCheck(const QString& name, const QString& type, const QString& qcName, const QString& pos,
                    float min, float max, const QString& action, int repeats = 0, int from = 0, bool ibsub = false,
                    int runs = 1, bool retry = false, int retries = 1) {
        tav::TCheckDefRec def;
        def.QcType = type;
        def.QcName = qcName;
        def.SamplerPos = pos;
        def.MinLimit = min;
        def.MaxLimit = max;
        def.ErrorAction = action;
        def.NumRepeats = repeats;
        def.RepeatFrom = from;
        // The flags and counts go in after def.write so that they stand whatever it wrote there.
        // putI32 at 65 fills bytes 65 to 68, and at 70 bytes 70 to 73, the end of the buffer.
        QByteArray b(74, '\0');
        def.write(b.data());
        b[64] = ibsub ? 1 : 0;
        tav::rec::putI32(b.data(), 65, runs);
        b[69] = retry ? 1 : 0;
        tav::rec::putI32(b.data(), 70, retries);
        dir.write(QStringLiteral("Checks/%1.ckf").arg(name), b);
        tav::TChkLibRec lib;
        lib.FileName = name;
        lib.QcType = type;
        QByteArray l(tav::TChkLibRec::Size, '\0');
        lib.write(l.data());
        // The library is rewritten with the new record at its end, so entries keep the order of
        // the calls.
        dir.write(QStringLiteral("Checks/Check.lib"), dir.read(QStringLiteral("Checks/Check.lib")) + l);
    }
};
