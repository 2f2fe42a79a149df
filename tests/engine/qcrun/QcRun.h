#pragma once
// A whole run of one slot whose results go into a real result file: the run
// harness's slot with its checks and over-range actions, its engine storing
// through ResultFilesSink into the work copy of "Results/run1.rsf" ("run2.rsf"
// for slot 2) in the harness's scratch folder. What a test checks afterwards
// is what was stored: the records read back from the work copy, the rows of
// the slot's results tree and the rows of its sequence grid.
#include "engine/runengine/RunHarness.h"

#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "engine/run/ResultFilesSink.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tav::test {

// One slot of a harness with its checks and its result file.
class QcRunSlot {
public:
    QcRunSlot(RunHarness& h, SlotOptions o)
        : slot(h.AddSlot((o.checks = true, o.resultFile = true, o))), file(slot.files->CurrentResFile),
          files(slot.files.get()) {}
    ~QcRunSlot() { files->WaitForBackup(); }

    // The records of the work copy, read back from the file.
    std::vector<std::shared_ptr<TResPointRec>> records() const {
        std::vector<std::shared_ptr<TResPointRec>> out;
        QFile f(WorkCopyName(file));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray bytes = f.readAll();
        const int n = ResultFiles::StoredRecords(file);
        const qint64 header = bytes.size() - qint64(n) * TResPointRec::Size;
        for (int k = 0; k < n && header >= 0; ++k) {
            auto rec = std::make_shared<TResPointRec>();
            rec->read(bytes.constData() + header + qint64(k) * TResPointRec::Size);
            out.push_back(rec);
        }
        return out;
    }
    // "type name message" of every stored record, in order.
    QStringList stored() const {
        QStringList l;
        for (const auto& r : records())
            l << r->rType.str() + QLatin1Char(' ') + r->rName.str() + QLatin1Char(' ') + r->rError.str();
        return l;
    }
    // "type message flag" of every row of the results tree (replicates indented).
    QStringList tree() {
        return treeColumn([](const TTreeItem& i) {
            return i.Attribute3 + QLatin1Char(' ') + i.Attribute10 + QLatin1Char(' ') + i.Attribute11;
        });
    }
    // The type of every row of the results tree (replicates indented).
    QStringList treeTypes() { return treeColumn([](const TTreeItem& i) { return i.Attribute3; }); }
    QStringList treeColumn(const std::function<QString(const TTreeItem&)>& cell) {
        QStringList l;
        TTreeManager& m = files->TreeManager();
        for (int i = 0; i < m.CountItems(); ++i) {
            auto* item = static_cast<TTreeItem*>(m.ItemByIndex(i));
            if (item->GetId() >= 1)
                l << (item->GetParentId() == -1 ? QString() : QStringLiteral("  ")) + cell(*item);
        }
        return l;
    }
    TTreeItem& row(int id) { return *static_cast<TTreeItem*>(files->TreeManager().GetItem(id)); }
    // "position type" of the grid's rows down to the first empty one.
    QStringList grid() const {
        QStringList l;
        for (int r = 1; r < slot.grid->RowCount() && !slot.grid->Cells(3, r).isEmpty(); ++r)
            l << slot.grid->Cells(1, r) + QLatin1Char(' ') + slot.grid->Cells(3, r);
        return l;
    }

    RunSlot& slot;
    QString file;
    ResultFiles* files;
};

// Two standards of a new calibration: peak heights 100 and 200.
inline const QList<QStringList> kTwoStandards{{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}};

// Status texts with their ticks from the first one equal to `from`.
inline QStringList statusFrom(const RecordingRunWindow& w, const QString& from, int count) {
    QStringList l;
    bool on = false;
    for (const auto& e : w.status) {
        on = on || e.text == from;
        if (on && l.size() < count)
            l << QStringLiteral("%1 %2").arg(e.tick).arg(e.text);
    }
    return l;
}

} // namespace tav::test
