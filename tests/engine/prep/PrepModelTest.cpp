// The preparations' model of a slot's pots and rows: the issue-free layout of
// the rows still to run, its rules as one check, and generated sessions of
// preparations, answers, edits of the sequence and runs stopped.
#include "engine/prep/DilutorPrep.h"
#include "engine/prep/SamplesPrep.h"
#include "engine/prep/StandardsPrep.h"

#include "engine/prep/DecimalPoint.h"
#include "instruments/sampler/ASampler.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include "common/BoundedCheck.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace tav {
namespace {

QStringList SeqRow(const TStringTable& t, int row) { return t.Rows(row).mid(1, 8); }

QList<QStringList> SeqRows(const TStringTable& t) {
    QList<QStringList> out;
    for (int r = 1; r < t.RowCount() && !SeqRow(t, r).join("").isEmpty(); ++r)
        out << SeqRow(t, r).mid(0, 5);
    return out;
}

// A dilutor that makes every step at once: the layout of the rows is what is tested.
bool MadeAtOnce(const PrepStep&, bool& reached) {
    reached = true;
    return true;
}

class PrepBench : public testing::Test {
protected:
    DecimalPoint dp;
    TASampler sampler;
    TStringTable seq{11, 6, 1, 1};
    bool modified = false;
};

// The sequence's rows as "pos/name" ("pos/conc/New Cal" for a standard's row,
// "pos/ID" for a sample's), up to the first empty one.
QStringList Short(const TStringTable& t) {
    QStringList out;
    for (const QStringList& r : SeqRows(t)) {
        QString s = r.value(0) + u'/' + (r.value(2) == "Cal" ? r.value(3) : r.value(4));
        if (r.value(2) == "Cal" && !r.value(4).isEmpty())
            s += u'/' + r.value(4);
        out << s;
    }
    return out;
}

TStringTable SamplesInto(const QList<std::pair<QString, QString>>& idAndTube) {
    TStringTable t = NewSampleTable();
    int row = 1;
    for (const auto& [id, tube] : idAndTube) {
        t.setRows(row, {"", QString::number(30 + row), "Soil", id, "0.5", "50", "", "1", "10", tube});
        ++row;
    }
    return t;
}

// A chemist's sessions on one calibration of four standards (pots 12..15) with
// samples S1, S2 measured against it: a standard made again joins the
// calibration still to run that it belongs to, in the standards' order and
// without a "New Cal" of its own; its samples, and samples made later, stand
// after it; a pot is measured once in a calibration, a renamed row of it taken
// out at the user's answer.
TEST_F(PrepBench, StandardMadeAgainJoinsItsCalibrationStillToRun) {
    const QList<StandardRow> four{{"12", "25", {}, {}}, {"13", "40", {}, {}}, {"14", "10", {}, {}}, {"15", "5", {}, {}}};
    QList<StandardRow> moved = four;
    moved[2].position = "16";
    // Yes to a question naming the pot: emptied, and the user's own rows at it go with the answer.
    auto yes = [](TDilutorPreparation& p, QList<int> pots) {
        for (int pot : pots) {
            p.Emptied(pot);
            p.Answered(pot);
        }
    };
    struct Case {
        const char* what;
        int executed;
        std::function<void(TStringTable&)> edit; // on the sequence page before the second preparation
        QList<StandardRow> again;
        std::function<void(TDilutorPreparation&)> answers;
        QStringList rows;
    };
    const QStringList whole{"12/25/New Cal", "13/40", "14/10", "15/5", "21/S1", "22/S2", "23/T1", "24/T2"};
    const Case cases[] = {
        {"pot 14's row cut, Yes to it, No to the others", 0, [](TStringTable& t) { t.DeleteRow(3); }, four,
         [&](TDilutorPreparation& p) { yes(p, {14}); }, whole},
        {"the same after a run stopped after row 2", 2, [](TStringTable& t) { t.DeleteRow(3); }, four,
         [&](TDilutorPreparation& p) { yes(p, {14}); }, whole},
        {"pot 15's row cut and kept with No, the others filled again", 0, [](TStringTable& t) { t.DeleteRow(4); },
         four,
         [&](TDilutorPreparation& p) {
             p.Kept(15);
             p.Answered(15);
             yes(p, {12, 13, 14});
         },
         whole},
        {"standard 3 moved to pot 16, No to the others", 0, [](TStringTable&) {}, moved, [](TDilutorPreparation&) {},
         {"12/25/New Cal", "13/40", "16/10", "15/5", "21/S1", "22/S2", "23/T1", "24/T2"}},
        {"pot 13's row renamed 45, Yes, Yes", 0, [](TStringTable& t) { t.setCells(4, 2, "45"); }, four,
         [&](TDilutorPreparation& p) { yes(p, {13, 12, 14, 15}); }, whole},
        {"run stopped after row 2, pot 15's row renamed 6, Yes, Yes", 2, [](TStringTable& t) { t.setCells(4, 4, "6"); },
         four, [&](TDilutorPreparation& p) { yes(p, {15, 12, 13, 14}); },
         {"12/25/New Cal", "13/40", "12/25/New Cal", "13/40", "14/10", "15/5", "21/S1", "22/S2", "23/T1", "24/T2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        PrepPots pots;
        {
            TDilutorPreparation p(sampler, pots);
            p.Dilute = MadeAtOnce;
            ASSERT_EQ(p.Run(StandardSteps(four, 1, 500, 20, 50), seq, &modified, true),
                      TDilutorPreparation::Outcome::Done);
            ASSERT_EQ(p.Run(SampleSteps(SamplesInto({{"S1", "21"}, {"S2", "22"}})), seq, &modified, false),
                      TDilutorPreparation::Outcome::Done);
        }
        c.edit(seq);
        TDilutorPreparation p(sampler, pots);
        p.Dilute = MadeAtOnce;
        p.SetExecutedRows(c.executed);
        p.SetSequence(&seq);
        c.answers(p);
        const TStringTable before = seq;
        EXPECT_EQ(p.Run(StandardSteps(c.again, 1, 500, 20, 50), seq, &modified, true),
                  TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(p.Run(SampleSteps(SamplesInto({{"T1", "23"}, {"T2", "24"}})), seq, &modified, false),
                  TDilutorPreparation::Outcome::Done);
        for (int row = 1; row <= c.executed; ++row)
            EXPECT_EQ(seq.Rows(row), before.Rows(row)) << "row " << row;
        EXPECT_EQ(Short(seq), c.rows);
        EXPECT_EQ(p.Model().Check(&seq).toStdString(), "");
    }
}


// The check names the rule a sequence breaks: a row the run executed changed,
// rows still to run other than the ones laid out.
TEST_F(PrepBench, CheckNamesTheBrokenRule) {
    const QList<StandardRow> two{{"12", "25", {}, {}}, {"13", "40", {}, {}}};
    struct Case {
        const char* what;
        int executed;
        std::function<void(TStringTable&)> change;
        const char* rule; // how the answer starts; "" none broken
    };
    const Case cases[] = {
        {"as written", 1, [](TStringTable&) {}, ""},
        {"a row run changed", 1, [](TStringTable& t) { t.setCells(4, 1, "26"); }, "1:"},
        {"a row still to run changed", 1, [](TStringTable& t) { t.setCells(5, 2, "New Cal"); }, "the sequence's row 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        PrepPots pots;
        TDilutorPreparation p(sampler, pots);
        p.Dilute = MadeAtOnce;
        ASSERT_EQ(p.Run(StandardSteps(two, 1, 500, 20, 50), seq, &modified, true), TDilutorPreparation::Outcome::Done);
        pots.Observe(seq, c.executed);
        c.change(seq);
        const QString why = pots.Check(&seq);
        EXPECT_TRUE(*c.rule ? why.startsWith(c.rule) : why.isEmpty()) << why.toStdString();
    }
}

// --- Generated sessions ----------------------------------------------------------

// A slot's preparations as a user goes through them: the dialogs' questions
// answered as given, the dilutor stopped where given, the sequence page edited,
// the run stopped after rows.
struct Session {
    TASampler sampler;
    PrepPots pots;
    TStringTable seq{11, 6, 1, 1};
    int executed = 0;
    std::ostringstream log;

    int lastRow() const {
        for (int row = seq.RowCount() - 1; row >= 1; --row)
            if (!SeqRow(seq, row).join("").isEmpty())
                return row;
        return 0;
    }
    // A row the sequence page may edit (after the rows run), by a drawn number; 0 none.
    int editable(int n) const {
        const int free = lastRow() - executed;
        return free > 0 ? executed + 1 + n % free : 0;
    }
    void observe() { pots.Observe(seq, executed); }

    // OK in a preparation dialog: its questions as the dialog asks them, then the run.
    void prepare(const QList<PrepStep>& steps, bool standards, const std::vector<int>& answers, int stopAt,
                 bool stopInPot) {
        written = false;
        TDilutorPreparation p(sampler, pots);
        p.SetExecutedRows(executed);
        p.SetSequence(&seq);
        size_t next = 0;
        auto ask = [&] { return next < answers.size() ? answers[next++] : 0; }; // 0 Yes, 1 No, 2 Cancel
        auto stepOf = [&steps](int row) {
            for (const PrepStep& s : steps)
                if (s.row == row)
                    return s;
            return PrepStep{};
        };
        const QList<HeldPot> held = p.Held(steps);
        QList<std::pair<int, bool>> gone; // pot, finished
        for (const HeldPot& h : held)
            if (h.finished && h.rowGone)
                gone << std::pair{h.pot, true};
        for (int row : p.Unentered(steps))
            gone << std::pair{stepOf(row).target, false};
        if (!gone.isEmpty()) {
            const int a = ask();
            log << (a == 0 ? " Yes" : a == 1 ? " No" : " Cancel");
            if (a == 2)
                return;
            for (const auto& [pot, finished] : gone) {
                if (standards)
                    p.Answered(pot);
                if (a == 0)
                    p.Emptied(pot);
                else if (finished)
                    p.Kept(pot);
            }
        }
        QList<int> finishedPots;
        for (const HeldPot& h : held)
            if (h.finished && !h.rowGone)
                finishedPots << h.pot;
        if (!finishedPots.isEmpty()) {
            const int a = ask();
            log << (a == 0 ? " Yes" : a == 1 ? " No" : " Cancel");
            if (a == 2)
                return;
            if (a == 0)
                for (int pot : finishedPots) {
                    p.Emptied(pot);
                    p.Answered(pot);
                }
        }
        for (const HeldPot& h : held) {
            if (h.finished)
                continue;
            const int a = ask();
            log << (a == 0 ? " Yes" : a == 1 ? " No" : " Cancel");
            if (a == 2)
                return;
            if (a == 0) {
                p.Emptied(h.pot);
                p.Answered(h.pot);
            }
        }
        if (standards && !p.EnteredAgainAfterRun(steps).isEmpty()) {
            const int a = ask();
            log << (a == 0 ? " Yes(again)" : " No(again)");
            if (a != 0)
                return;
        }
        int call = 0;
        p.Dilute = [&](const PrepStep& step, bool& reached) {
            // Nothing into a pot that holds something without a question naming it.
            RC_ASSERT(!p.Model().Holds(step.target));
            if (call++ == stopAt) {
                sampler.SetRunning(false); // Cancel, or the dilutor failing, during this one
                reached = stopInPot;
                return false;
            }
            reached = true;
            return true;
        };
        p.Run(steps, seq, &written, standards);
    }
    bool written = false; // the last preparation entered rows
};

struct Plan {}; // the session itself is the state: any operation may follow any other

using Op = rc::state::Command<Plan, Session>;

void Expect(Session& s, const char* what, bool written) {
    s.log << " |" << what << "|";
    const QString why = s.pots.Check(&s.seq, written);
    if (!why.isEmpty()) {
        std::ostringstream rows;
        for (const QStringList& r : SeqRows(s.seq))
            rows << "\n  " << r.join(u'/').toStdString();
        RC_FAIL(why.toStdString() + "\nafter:" + s.log.str() + "\nexecuted " + std::to_string(s.executed) +
                ", sequence:" + rows.str());
    }
}

// The operations of a session, as its log names them.
void Standards(Session& s, int count, int changed, int moved, int movedTo, const std::vector<int>& answers,
               int stopAt = -1, bool stopInPot = false) {
    QList<StandardRow> rows{{"11", "25", {}, {}}, {"12", "40", {}, {}}, {"13", "10", {}, {}}, {"14", "Blank1", {}, {}}};
    rows = rows.mid(0, count);
    if (changed >= 0 && changed < rows.size())
        rows[changed].conc = "30";
    if (moved >= 0 && moved < rows.size())
        rows[moved].position = QString::number(movedTo);
    s.log << " standards" << count << (changed >= 0 && changed < count ? " changed" + std::to_string(changed) : "")
          << (moved >= 0 && moved < count ? " moved" + std::to_string(moved) + "to" + std::to_string(movedTo) : "")
          << (stopAt >= 0 ? " stop" + std::to_string(stopAt) + (stopInPot ? "in" : "before") : "");
    s.prepare(StandardSteps(rows, 1, 500, 20, 50), true, answers, stopAt, stopInPot);
    Expect(s, "", s.written);
}

void Samples(Session& s, const std::vector<int>& tubes, const std::vector<int>& answers, int stopAt = -1,
             bool stopInPot = false) {
    TStringTable t = NewSampleTable();
    QList<int> used;
    int row = 1;
    for (int tube : tubes) {
        if (used.contains(tube))
            continue;
        used << tube;
        t.setRows(row, {"", QString::number(30 + row), "Soil", "S" + QString::number(tube), "0.5", "50", "", "1", "10",
                        QString::number(tube)});
        ++row;
    }
    s.log << " samples";
    for (int tube : used)
        s.log << ' ' << tube;
    s.log << (stopAt >= 0 ? " stop" + std::to_string(stopAt) + (stopInPot ? "in" : "before") : "");
    s.prepare(SampleSteps(t), false, answers, stopAt, stopInPot);
    Expect(s, "", s.written);
}

void Cut(Session& s, int row) {
    s.log << " cut" << row;
    s.seq.DeleteRow(row);
    s.observe();
    Expect(s, "", false);
}

void Rename(Session& s, int row) {
    s.log << " rename" << row;
    s.seq.setCells(4, row, s.seq.Cells(4, row) + "9");
    s.observe();
    Expect(s, "", false);
}

void Insert(Session& s, int row, int pos) {
    s.log << " insert" << row;
    s.seq.InsertRow(row);
    s.seq.setRows(row, {QString::number(row), QString::number(pos), "1", "Sample", "Own", "U"});
    s.observe();
    Expect(s, "", false);
}

void Move(Session& s, int from, int to) {
    s.log << " move" << from << "to" << to;
    s.seq.MoveRow(from, to);
    s.observe();
    Expect(s, "", false);
}

void Stop(Session& s, int after) {
    s.executed = after;
    s.log << " stopped after " << after;
    s.observe();
    Expect(s, "", false);
}

std::vector<int> Answers() {
    return *rc::gen::container<std::vector<int>>(6, rc::gen::weightedElement<int>({{9, 0}, {9, 1}, {2, 2}}));
}

// Cancel or a failure of the dilutor at a step (-1 none), in its pot or before it.
int StopAt() { return *rc::gen::weightedOneOf<int>({{4, rc::gen::just(-1)}, {1, rc::gen::inRange(0, 4)}}); }

struct PrepareStandards : Op {
    int count = *rc::gen::weightedElement<int>({{1, 1}, {1, 2}, {1, 3}, {5, 4}});
    int changed = *rc::gen::inRange(-1, 4); // a standard's concentration changed (-1 none)
    int moved = *rc::gen::weightedElement<int>({{4, -1}, {1, 0}, {1, 2}}); // a standard into another pot
    int movedTo = *rc::gen::inRange(15, 17);
    std::vector<int> answers = Answers();
    int stopAt = StopAt();
    bool stopInPot = *rc::gen::arbitrary<bool>();

    void run(const Plan&, Session& s) const override {
        Standards(s, count, changed, moved, movedTo, answers, stopAt, stopInPot);
    }
    void show(std::ostream& os) const override { os << "PrepareStandards"; }
};

struct PrepareSamples : Op {
    std::vector<int> tubes = *rc::gen::container<std::vector<int>>(
        *rc::gen::inRange(1, 4), rc::gen::elementOf(std::vector<int>{21, 22, 23, 11, 12, 13, 14, 15}));
    std::vector<int> answers = Answers();
    int stopAt = StopAt();
    bool stopInPot = *rc::gen::arbitrary<bool>();

    void run(const Plan&, Session& s) const override { Samples(s, tubes, answers, stopAt, stopInPot); }
    void show(std::ostream& os) const override { os << "PrepareSamples"; }
};

struct CutRow : Op {
    int n = *rc::gen::inRange(0, 20);
    void run(const Plan&, Session& s) const override {
        if (const int row = s.editable(n)) {
            Cut(s, row);
        }
    }
    void show(std::ostream& os) const override { os << "CutRow"; }
};

struct RenameRow : Op {
    int n = *rc::gen::inRange(0, 20);
    void run(const Plan&, Session& s) const override {
        if (const int row = s.editable(n)) {
            Rename(s, row);
        }
    }
    void show(std::ostream& os) const override { os << "RenameRow"; }
};

struct InsertRow : Op {
    int n = *rc::gen::inRange(0, 20);
    int pos = *rc::gen::inRange(90, 99);
    void run(const Plan&, Session& s) const override {
        const int free = s.lastRow() - s.executed + 1;
        const int row = s.executed + 1 + n % free;
        Insert(s, row, pos);
    }
    void show(std::ostream& os) const override { os << "InsertRow"; }
};

struct MoveRow : Op {
    int from = *rc::gen::inRange(0, 20), to = *rc::gen::inRange(0, 20);
    void run(const Plan&, Session& s) const override {
        const int a = s.editable(from), b = s.editable(to);
        if (a && b && a != b) {
            Move(s, a, b);
        }
    }
    void show(std::ostream& os) const override { os << "MoveRow"; }
};

struct StopRun : Op {
    int rows = *rc::gen::inRange(1, 4);
    void run(const Plan&, Session& s) const override {
        const int to = std::min(s.executed + rows, s.lastRow());
        if (to > s.executed)
            Stop(s, to);
    }
    void show(std::ostream& os) const override { os << "StopRun"; }
};

struct SaveAndLoad : Op {
    bool fresh = *rc::gen::weightedElement<int>({{4, 0}, {1, 1}}) == 1; // a new sequence instead
    void run(const Plan&, Session& s) const override {
        TStringTable loaded(s.seq.ColCount(), std::max(s.lastRow() + 2, 6), 1, 1);
        if (fresh) {
            s.log << " new sequence";
            s.executed = 0;
        } else {
            s.log << " saved and loaded";
            for (int row = 1; row <= s.lastRow(); ++row)
                loaded.setRows(row, s.seq.Rows(row));
        }
        s.seq = loaded;
        s.observe();
        Expect(s, "", false);
    }
    void show(std::ostream& os) const override { os << "SaveAndLoad"; }
};

// The shortest sessions generation found failing, kept as they were found.
TEST(PrepSessions, ShortestFailuresFound) {
    DecimalPoint dp;
    const std::vector<int> yes{0, 0, 0, 0}, no{1, 1, 1, 1};
    struct Case {
        const char* what;
        std::function<void(Session&)> steps;
    };
    const Case cases[] = {
        // A renamed standard's row standing before its calibration fell into the calibration
        // before it once the first standard's pot took a sample.
        {"renamed row before a calibration", [&](Session& s) {
             Standards(s, 4, -1, -1, 0, yes);
             Stop(s, 2);
             Samples(s, {23}, yes);
             Standards(s, 4, -1, 2, 15, yes);
             Rename(s, 4);
             Samples(s, {11}, yes);
         }},
        // The restarted calibration's first row cut, the run went on into the old one; a
        // standard entered again then carried on that one and measured pot 11 twice.
        {"pot measured since the run's last New Cal", [&](Session& s) {
             Standards(s, 4, -1, 2, 15, yes);
             Stop(s, 1);
             Standards(s, 3, 0, -1, 0, yes);
             Cut(s, 2);
             Stop(s, 2);
             Standards(s, 1, 0, -1, 0, no);
         }},
        // A standard's row moved out of its calibration and run there: the calibration
        // still to run had one standard left.
        {"standard moved out of its calibration and run", [&](Session& s) {
             Standards(s, 2, -1, -1, 0, yes);
             Stop(s, 1);
             Standards(s, 4, -1, -1, 0, yes);
             Move(s, 2, 5);
             Stop(s, 2);
             Stop(s, 3);
             Cut(s, 4);
             Standards(s, 2, -1, -1, 0, no);
         }},
        // A renamed row carrying "New Cal" before a new calibration.
        {"renamed first row before a new calibration", [&](Session& s) {
             Standards(s, 4, -1, -1, 0, yes);
             Cut(s, 1);
             Standards(s, 1, -1, 0, 15, yes);
             Rename(s, 1);
             Standards(s, 1, -1, -1, 0, yes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rc::detail::TestParams once;
        once.maxSuccess = 1;
        const auto result = rc::detail::checkTestable(
            [&] {
                Session s;
                c.steps(s);
            },
            rc::detail::TestMetadata{}, once);
        std::ostringstream msg;
        rc::detail::printResultMessage(result, msg);
        EXPECT_TRUE(result.template is<rc::detail::SuccessResult>()) << msg.str();
    }
}

TEST(PrepSessions, RulesHoldAfterEveryOperation) {
    DecimalPoint dp;
    // Up to 40 operations per session.
    EXPECT_TRUE(test::BoundedCheck(
        "preparation sessions", 300,
        [] {
            Session s;
            rc::state::check(Plan{}, s,
                             rc::state::gen::execOneOfWithArgs<PrepareStandards, PrepareSamples, CutRow, RenameRow,
                                                               InsertRow, MoveRow, StopRun, SaveAndLoad>());
        },
        40));
}

} // namespace
} // namespace tav
