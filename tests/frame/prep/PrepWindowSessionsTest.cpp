// Generated sessions of a chemist at the main window: Auto Dilute Stds and
// Sample Prep from the slot's buttons, a cell of the sequence edited, a fill
// cancelled part way, questions answered as drawn, and the program closed and
// started again on the same data folder, then the window's own Load and New.
// Judged from outside: by the dilutor commands the simulator heard, the answers
// given and the sequence's rows.
#include "PrepWindowFixture.h"

#include "common/BoundedCheck.h"

#include <rapidcheck/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSpinBox>

#include <cmath>
#include <sstream>

namespace tav::test {
namespace {

constexpr int kPriming = 3;     // where the dilutor flushes: not a pot
constexpr int kSampleFrom = 31; // the samples' own tubes
const std::vector<int> kPots{12, 13, 14, 15, 16};
const std::vector<QString> kConcs{"5", "10", "20"};

// A question naming positions is answered as drawn (then No); any other
// question No (nothing saved when asked). Each question is noted with the
// number of dilutor commands heard before it, and the positions it names.
class Chemist : public ScriptedDialogs {
public:
    struct Asked {
        qsizetype at = 0;
        QList<int> named;
        MsgResult answer = MsgResult::No;
        QString text;
    };
    std::function<qsizetype()> heard;
    QList<MsgResult> drawn;
    QList<Asked> asked;

    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        return ask(text, type, buttons, MsgResult::None);
    }
    MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                          MsgResult defaultButton) override {
        return ask(text, type, buttons, defaultButton);
    }

private:
    MsgResult ask(const QString& text, MsgType type, const MsgButtons& buttons, MsgResult defaultButton) {
        shown.append({"dlg", text, {}, type, buttons, defaultButton});
        if (!buttons.contains(MsgResult::Yes)) // a message: its default button
            return buttons.contains(defaultButton) ? defaultButton : buttons.value(0, MsgResult::Ok);
        // "Standards 1, 2: positions 12, 13 hold ..." names its pots before its first colon, per line.
        static const QRegularExpression named(QStringLiteral("^[^:\\n]*: positions? ([0-9, ]+)"),
                                              QRegularExpression::MultilineOption);
        Asked a{heard ? heard() : 0, {}, MsgResult::No, text};
        for (auto it = named.globalMatch(text); it.hasNext();)
            for (const QString& p : it.next().captured(1).split(u',', Qt::SkipEmptyParts))
                a.named << p.trimmed().toInt();
        if (!a.named.isEmpty() && !drawn.isEmpty())
            a.answer = drawn.takeFirst();
        asked << a;
        return a.answer;
    }
};

QString AnswerText(MsgResult r) { return r == MsgResult::Yes ? "Y" : r == MsgResult::No ? "N" : "?"; }

class PrepWindowSessions : public PrepWindow {
protected:
    // What one fill put into a pot, as the commands show it.
    struct Fill {
        int source = 0;   // where the probe took its stock or sample (0: diluent only)
        qint64 taken = 0; // steps taken there
        qint64 total = 0; // steps dispensed into the pot
    };

    Chemist* chemist_ = nullptr;
    QSet<int> holds_; // positions holding what a dispense put there, not emptied since
    // What a pot holds as the commands show it: taken from source (a stock's
    // concentration conc), and whether the fill ran to its full volume.
    struct Held {
        int source = 0;
        double conc = 0;
        bool whole = false;
    };
    QMap<int, Held> tray_;
    QList<QStringList> before_; // the rows before the action
    qint64 full_ = 0;           // steps of a whole fill in this action
    QList<qsizetype> clicks_;   // where the commands of each OK of this action begin
    std::ostringstream log_;
    int saves_ = 0;
    int stockPos_ = 1;
    double stockConc_ = 500;

    const QList<SequenceStandard> method_{{"12", "1", 5}, {"13", "1", 10}, {"14", "1", 20}};

    TfrmTavorine& w() { return *window; }

    void fail(const QString& why) {
        std::ostringstream rows;
        for (const QStringList& r : rows_())
            rows << "\n  " << r.join(' ').toStdString();
        std::ostringstream asked;
        for (const Chemist::Asked& a : chemist_->asked)
            asked << "\n  [" << AnswerText(a.answer).toStdString() << "] " << a.text.toStdString();
        RC_FAIL(why.toStdString() + "\nsession:" + log_.str() + "\nsequence:" + rows.str() +
                "\nquestions of the last action:" + asked.str());
    }

    QList<QStringList> rows_() {
        QList<QStringList> out;
        if (!window)
            return out;
        const TStringTable& g = w().Sequences().Slot(1).Grid;
        for (int r = 1; r < g.RowCount() && !g.Rows(r).mid(1, 8).join("").isEmpty(); ++r)
            out << g.Rows(r).mid(1, 5);
        return out;
    }

    void begin() {
        before_ = rows_();
        full_ = 0; // no preparation: nothing entered is judged
        sim_->clearCommands();
        chemist_->asked.clear();
        chemist_->shown.clear();
        chemist_->drawn.clear();
        clicks_.clear();
    }

    // Runs f on the dialog the button opens; false when none opened.
    template <class D>
    bool withDialog(QAction* button, const std::function<void(D&)>& f) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!d)
                return;
            poll.stop();
            ran = true;
            f(*d);
            if (d->isVisible())
                d->btnClose->click();
        });
        poll.start();
        button->trigger();
        return ran;
    }

    // OK; with cancelAfter > 0, Cancel once that many dispenses into pots were heard.
    void ok(TPrepDialog& d, int cancelAfter, const QList<MsgResult>& answers) {
        chemist_->drawn = answers;
        clicks_ << sim_->commands().size();
        if (cancelAfter <= 0)
            d.btnOk->click();
        else
            OkCancelledWhen(d, [&] {
                int n = 0, at = 0;
                const QStringList& c = sim_->commands();
                for (qsizetype i = clicks_.last(); i < c.size(); ++i) {
                    if (c[i].startsWith("move_xy("))
                        at = c[i].mid(8, c[i].indexOf(',') - 8).toInt() / 10;
                    else if (c[i].startsWith("syringe_dispense(") && at != kPriming)
                        ++n;
                }
                return n >= cancelAfter;
            });
        chemist_->drawn.clear();
    }

    // The judge of one action, from the commands heard and the answers given.
    void judge() {
        const QStringList& cmds = sim_->commands();
        QMap<int, Fill> fills; // this action's fills, the last per pot
        QSet<int> now;         // pots dispensed into by the current OK
        int at = 0, source = 0, click = -1;
        bool probe = false; // the valve open to the probe, not to the diluent
        qint64 taken = 0;
        qsizetype q = 0;
        for (qsizetype i = 0; i <= cmds.size(); ++i) {
            while (click + 1 < clicks_.size() && clicks_[click + 1] <= i) {
                ++click;
                now.clear();
            }
            for (; q < chemist_->asked.size() && chemist_->asked[q].at <= i; ++q)
                if (chemist_->asked[q].answer == MsgResult::Yes)
                    for (int p : chemist_->asked[q].named) {
                        holds_.remove(p); // the chemist emptied it
                        tray_.remove(p);
                        fills.remove(p);
                    }
            if (i == cmds.size())
                break;
            const QString& c = cmds[i];
            if (c.startsWith("move_xy(")) {
                at = c.mid(8, c.indexOf(',') - 8).toInt() / 10;
            } else if (c.startsWith("syringe_valve(")) {
                probe = c.mid(14, 1) == "I";
            } else if (c.startsWith("syringe_aspirate(") && probe) {
                // Through the probe: the stock or a sample, or a pot's own mix taken up to go back.
                const qint64 v = c.mid(17, c.indexOf(',') - 17).toLongLong();
                if (at == stockPos_ || at >= kSampleFrom) {
                    source = at;
                    taken += v;
                } else if (now.contains(at)) {
                    fills[at].total -= v;
                }
            } else if (c.startsWith("syringe_dispense(") && at != kPriming) {
                const qint64 v = c.mid(17, c.indexOf(',') - 17).toLongLong();
                if (holds_.contains(at) && !now.contains(at))
                    fail(QStringLiteral("position %1 got a dispense while it held an earlier one, and no Yes just "
                                        "before named it")
                             .arg(at));
                if (!now.contains(at))
                    fills[at] = Fill{};
                now.insert(at);
                holds_.insert(at);
                Fill& f = fills[at];
                f.total += v;
                if (taken > 0) {
                    f.source = source;
                    f.taken += taken;
                    taken = 0;
                }
            }
        }
        for (auto it = fills.cbegin(); it != fills.cend(); ++it) {
            const Fill& f = it.value();
            tray_[it.key()] =
                Held{f.source, f.total > 0 ? stockConc_ * double(f.taken) / double(f.total) : 0, f.total == full_};
        }
        // Every Cal row at a pot this action filled in full names what went in.
        const QList<QStringList> rows = rows_();
        for (auto it = fills.cbegin(); it != fills.cend(); ++it) {
            const int pot = it.key();
            if (!tray_[pot].whole)
                continue; // cut short: nothing to name
            for (const QStringList& r : rows)
                if (r.value(0).trimmed().toInt() == pot && r.value(2).trimmed() == "Cal" && !measures(r))
                    fail(QStringLiteral("the Cal row \"%1\" at position %2, which this preparation filled, does not "
                                        "name what went in: %3")
                             .arg(r.join(' '))
                             .arg(pot)
                             .arg(describe(pot)));
        }
        // A row the preparation entered names what its pot holds.
        if (full_ == 0)
            return;
        QMap<QString, int> had;
        auto key = [](const QStringList& r) { return QStringList{r.value(0), r.value(2), r.value(3)}.join('|'); };
        for (const QStringList& r : before_)
            ++had[key(r)];
        for (const QStringList& r : rows) {
            if (had.value(key(r)) > 0) {
                --had[key(r)];
                continue;
            }
            const QString type = r.value(2).trimmed();
            if ((type == "Cal" || type == "Sample") && !measures(r))
                fail(QStringLiteral("the preparation entered the row \"%1\", and position %2 holds %3")
                         .arg(r.join(' '))
                         .arg(r.value(0))
                         .arg(describe(r.value(0).trimmed().toInt())));
        }
    }

    // Whether the pot of a Cal or Sample row holds, whole, what the row names.
    bool measures(const QStringList& r) const {
        const Held h = tray_.value(r.value(0).trimmed().toInt());
        if (!h.whole)
            return false;
        if (r.value(2).trimmed() == "Sample")
            return h.source >= kSampleFrom &&
                   r.value(4).trimmed() == QStringLiteral("S%1").arg(h.source - kSampleFrom + 1);
        bool num = false;
        const double named = r.value(3).trimmed().toDouble(&num);
        return num && h.source == stockPos_ && std::fabs(named - h.conc) <= 1e-3 * std::max(1.0, h.conc);
    }
    QString describe(int pot) const {
        if (!tray_.contains(pot))
            return QStringLiteral("nothing");
        const Held h = tray_.value(pot);
        return (h.source >= kSampleFrom ? QStringLiteral("sample S%1").arg(h.source - kSampleFrom + 1)
                : h.source == stockPos_ ? QStringLiteral("standard %1").arg(h.conc)
                                        : QStringLiteral("diluent")) +
               (h.whole ? QString() : QStringLiteral(" (cut short)"));
    }

    QList<MsgResult> answers() {
        const auto yes = *rc::gen::container<std::vector<bool>>(*rc::gen::inRange(0, 5), rc::gen::arbitrary<bool>());
        QList<MsgResult> out;
        for (bool y : yes)
            out << (y ? MsgResult::Yes : MsgResult::No);
        return out;
    }
    int cancelAfter() { return *rc::gen::weightedOneOf<int>({{3, rc::gen::just(0)}, {1, rc::gen::inRange(1, 5)}}); }
    QString answersLog(const QList<MsgResult>& a) {
        QString s;
        for (MsgResult r : a)
            s += AnswerText(r);
        return s.isEmpty() ? QString() : " answers " + s;
    }

    // What the chemist does at OK, drawn before the dialog opens: Cancel after some
    // dispenses (0: never), the answers, and whether OK is clicked again after a Cancel.
    struct AtOk {
        int cancel = 0;
        QList<MsgResult> answers, again;
        bool okAgain = false;
    };
    AtOk atOk() {
        AtOk a;
        a.cancel = cancelAfter();
        a.answers = answers();
        a.okAgain = a.cancel && *rc::gen::arbitrary<bool>();
        if (a.okAgain)
            a.again = answers();
        if (a.cancel)
            log_ << " cancel after " << a.cancel << " dispenses";
        log_ << answersLog(a.answers).toStdString() << (a.okAgain ? "; OK again" : "")
             << answersLog(a.again).toStdString();
        return a;
    }
    void prepare(TPrepDialog& d, const AtOk& a) {
        ok(d, a.cancel, a.answers);
        if (a.okAgain && d.isVisible())
            ok(d, 0, a.again);
    }

    void standards() {
        // Often the calibration's own standards as the dialog proposes them (none set here).
        const bool proposed = *rc::gen::weightedElement<int>({{1, 1}, {2, 0}}) == 1;
        const int n = proposed ? 0 : *rc::gen::inRange(1, 4);
        QList<StandardRow> rows;
        QSet<int> pots;
        QSet<QString> concs;
        for (int i = 0; i < n; ++i) {
            const int pot = *rc::gen::elementOf(kPots);
            const QString conc = *rc::gen::elementOf(kConcs);
            const bool point = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}}) == 1;
            if (pots.contains(pot) || concs.contains(conc))
                continue; // each standard once, in a pot of its own
            pots.insert(pot);
            concs.insert(conc);
            rows << StandardRow{QString::number(pot), conc + (point ? ".0" : ""), {}, {}};
        }
        log_ << "\n standards" << (proposed ? " as proposed" : "");
        for (const StandardRow& r : rows)
            log_ << " " << r.position.toStdString() << ":" << r.conc.toStdString();
        const AtOk a = atOk();
        begin();
        full_ = 40000; // 20 ml of a 5 ml syringe's 10000 steps
        const bool opened = withDialog<TfrmAutoDilute>(w().Preparation(1).tbnAutoDiluteStds, [&](TfrmAutoDilute& d) {
            if (!proposed)
                d.SetStandards(rows);
            d.speDilMaxVol->setValue(20); // short fills: fewer strokes, more sessions
            stockPos_ = d.StockPos();
            stockConc_ = d.StockConc();
            prepare(d, a);
        });
        if (!opened)
            fail("Auto Dilute Stds did not open");
        judge();
    }

    void samples() {
        const int n = *rc::gen::inRange(1, 3);
        const int first = *rc::gen::elementOf(std::vector<int>(kPots.begin(), kPots.end() - (n - 1)));
        log_ << "\n samples " << n << " into " << first;
        if (n > 1)
            log_ << "," << first + 1;
        const AtOk a = atOk();
        begin();
        full_ = 20000; // the final 10 ml
        const bool opened = withDialog<TfrmSamplePrep>(w().Preparation(1).tbnAutoDiluteSamp, [&](TfrmSamplePrep& d) {
            TStringTable t = NewSampleTable();
            MultiAddSamples(t, MultiAddRequest{n, kSampleFrom, first, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
            d.SetTable(t);
            prepare(d, a);
        });
        if (!opened)
            fail("Sample Prep did not open");
        judge();
    }

    void edit() {
        const int n = int(rows_().size());
        if (n == 0)
            return;
        const int row = *rc::gen::inRange(1, n + 1);
        const int col = *rc::gen::elementOf(std::vector<int>{1, 3, 4});
        const QString text = col == 1   ? QString::number(*rc::gen::elementOf(kPots))
                             : col == 3 ? *rc::gen::elementOf(std::vector<QString>{"Cal", "Sample"})
                                        : *rc::gen::elementOf(std::vector<QString>{"5", "5.0", "10", "Soil B"});
        log_ << "\n edit row " << row << " col " << col << " to " << text.toStdString();
        begin();
        SequenceSlot& seq = w().Sequences().Slot(1);
        seq.Grid.setCells(col, row, text);
        seq.SeqModified = true;
        judge();
    }

    void sequencePage() {
        w().pgcMain->setCurrentIndex(1);
        w().pgcSeqRes->setCurrentIndex(0);
    }

    void restart() {
        enum Then { Nothing, Load, LoadTwice, New, LoadThenNew };
        const int then =
            *rc::gen::weightedElement<int>({{1, Nothing}, {2, Load}, {1, LoadTwice}, {1, New}, {2, LoadThenNew}});
        static const char* names[]{"nothing", "Load", "Load twice", "New", "Load, New"};
        log_ << "\n restart, then " << names[then];
        begin();
        sequencePage();
        const QString file = tmp.path() + QStringLiteral("/s%1.sqf").arg(++saves_);
        chemist_->fileNames.clear();
        chemist_->fileNames.enqueue(file);
        w().Slot(1).tbnSaveSequence->trigger();
        chemist_->fileNames.clear();
        judge();
        window.reset();
        link_.reset();
        sim_ = nullptr;
        primed(method_);
        begin();
        sequencePage();
        const bool saved = QFile::exists(file);
        if (saved)
            for (int i = 0; i < (then == LoadTwice ? 2 : then == Load || then == LoadThenNew ? 1 : 0); ++i) {
                chemist_->fileNames.enqueue(file);
                w().ActionLoad->trigger();
                chemist_->fileNames.clear();
            }
        if (then == New || then == LoadThenNew)
            w().ActionNew->trigger();
        judge();
    }

    void session(Chemist& chemist) {
        chemist_ = &chemist;
        window.reset();
        link_.reset();
        sim_ = nullptr;
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path() + "/Results");
        holds_.clear();
        tray_.clear();
        log_.str({});
        saves_ = 0;
        primed(method_);
        chemist.heard = [this] { return sim_ ? sim_->commands().size() : 0; };
        const int steps = *rc::gen::inRange(1, 9);
        for (int i = 0; i < steps; ++i) {
            switch (*rc::gen::weightedElement<int>({{4, 0}, {3, 1}, {2, 2}, {2, 3}})) {
            case 0:
                standards();
                break;
            case 1:
                samples();
                break;
            case 2:
                edit();
                break;
            default:
                restart();
                break;
            }
        }
        window.reset();
        link_.reset();
        sim_ = nullptr;
    }
};

TEST_F(PrepWindowSessions, PotsAreFilledOnlyWhenEmptiedAndTheirRowsNameWhatWentIn) {
    {
        Chemist chemist;
        EXPECT_TRUE(BoundedCheck("preparation sessions at the window", 15, [this, &chemist] { session(chemist); }));
        window.reset();
        link_.reset();
    }
    Dialogs::setCurrent(&dialogs);
}

} // namespace
} // namespace tav::test
