#pragma once
// A chemist at one slot's preparation dialogs: the real dialogs and the
// preparation behind them, a dilutor that writes what it does into a ledger,
// questions answered as given (Yes: the named pots emptied first), the
// sequence page edited, the run stopped and started again, the program
// restarted (everything built afresh) with the saved sequence loaded.
#include "PotRules.h"

#include "engine/prep/DilutorPrep.h"
#include "engine/prep/RunPots.h"
#include "engine/prep/SamplesPrep.h"
#include "engine/prep/StandardsPrep.h"
#include "frame/prep/AutoDiluteDialog.h"
#include "frame/prep/SamplePrepDialog.h"
#include "instruments/sampler/ASampler.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/StringTable.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <utility>

#include <ostream>

// Failures show the rows and questions as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "{" << l.join(", ").toStdString() << "}"; }

namespace tav::test {

// Answers as scripted; a Yes to a question that names positions empties them.
class ChemistDialogs : public ScriptedDialogs {
public:
    sim::PotLedger* ledger = nullptr;
    QSet<int>* namedAtYes = nullptr; // positions a Yes named (the chemist emptied them)
    QList<MsgResult> given; // the answers given to the questions, in order
    // Done once while the next question is open (another program writing
    // meanwhile), after the chemist emptied the pots a Yes names and before the
    // answer is given; the question's text is in open.
    std::function<void()> atQuestion;
    QString open;
    // The other program's own question, answered Yes by its user (who emptied the pot): not the chemist's.
    bool otherProgram = false;

    // The positions a question names in its first clause: "Standards 1, 2:
    // positions 12, 13 hold ..."; "Positions 3, 4 may hold liquid: ...".
    static QList<int> Named(const QString& text) {
        static const QRegularExpression named(QStringLiteral("^(?:[^:\\n]*: )?[Pp]ositions? ([0-9, ]+)"));
        QList<int> out;
        const auto m = named.match(text);
        if (m.hasMatch())
            for (const QString& p : m.captured(1).split(u',', Qt::SkipEmptyParts))
                out << p.trimmed().toInt();
        return out;
    }

    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        return ask(text, type, buttons, MsgResult::None);
    }
    MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                          MsgResult defaultButton) override {
        return ask(text, type, buttons, defaultButton);
    }

private:
    MsgResult ask(const QString& text, MsgType type, const MsgButtons& buttons, MsgResult defaultButton) {
        if (otherProgram)
            return buttons.contains(MsgResult::Yes) ? MsgResult::Yes : buttons.isEmpty() ? MsgResult::Ok : buttons.first();
        if (!buttons.contains(MsgResult::Yes)) {
            // A message, not a question: the answers are for the questions.
            shown.append({"dlg", text, {}, type, buttons});
            return buttons.isEmpty() ? MsgResult::Ok : buttons.first();
        }
        const MsgResult r = defaultButton == MsgResult::None ? ScriptedDialogs::messageDlg(text, type, buttons)
                                                             : ScriptedDialogs::questionDlg(text, type, buttons, defaultButton);
        given << r;
        if (r == MsgResult::Yes && ledger)
            for (int p : Named(text)) {
                ledger->Empty(p);
                if (namedAtYes)
                    namedAtYes->insert(p);
            }
        if (atQuestion) {
            open = text;
            std::exchange(atQuestion, nullptr)();
        }
        return r;
    }
};

// Where the dilutor stops: the n-th dilution of the next OK (-1 none), by
// Cancel or by a failure of the dilutor, after something went in or before.
struct LabStop {
    int at = -1;
    bool cancel = true;
    bool inPot = true;
    bool kill = false; // the program killed there (the record as it stood), started again
};
// The stock solution and the diluted volumes of the standards dialog.
struct LabStock {
    int pos = 1;
    double conc = 500;
    int minVol = 20, maxVol = 50;
};

class PrepLab {
public:
    using Stop = LabStop;
    using Stock = LabStock;

    sim::PotLedger ledger;
    std::unique_ptr<ChemistDialogs> ownDialogs;
    ChemistDialogs& dialogs;
    TASampler sampler;
    std::unique_ptr<PrepPots> pots = std::make_unique<PrepPots>();
    // What the dilutor put into the positions, in a file of its own that a restart reads again.
    QTemporaryDir recordDir;
    std::unique_ptr<TPotRecord> record = std::make_unique<TPotRecord>(recordDir.filePath("Dilutor1.pos"));
    TStringTable seq{11, 6, 1, 1};
    int executed = 0;
    QList<QStringList> asRun;
    QList<QStringList> userRows;
    int methodStandards = 4;
    // The last preparation: the rows before it, the pots it filled, its questions.
    QList<QStringList> before;
    QSet<int> filled;
    QStringList asked;
    bool afterPrep = false;
    bool oneStandardDialog = false;
    bool lastStandards = false;
    // The dilutor's tube range, where a run's copies go, and its count of the
    // next pot (back at the range's first at each start).
    int tubeFirst = 6, tubeLast = 10, nextPot = 6;
    bool rangeUsedUp = false;
    std::unique_ptr<TRunPots> runPots = std::make_unique<TRunPots>();
    // Where the record cannot vouch (changed behind the program's back): every
    // position but those a Yes named since, or the program filled itself.
    bool trayUnknown = false;
    QSet<int> namedAtYes, filledSince;
    bool killed = false; // the last operation ended in a kill: the program was started again
    std::vector<std::unique_ptr<QTemporaryDir>> otherFolders;

    // shared: the dialogs of a bench of slots (one installed at a time), else its own.
    explicit PrepLab(ChemistDialogs* shared = nullptr)
        : ownDialogs(shared ? nullptr : std::make_unique<ChemistDialogs>()), dialogs(shared ? *shared : *ownDialogs) {
        DecimalSeparator() = u'.';
        dialogs.ledger = &ledger;
        dialogs.namedAtYes = &namedAtYes;
        for (int k = 1; k <= 20; ++k)
            ledger.PutSource(30 + k, {0, QStringLiteral("S%1").arg(k)});
        record->AllEmptied(); // a lab whose record vouches for its empty tray
    }

    static QStringList RowOf(const TStringTable& t, int row) {
        QStringList r = t.Rows(row).mid(1, 5);
        while (r.size() < 5)
            r << QString();
        return r;
    }
    int lastRow() const {
        for (int row = seq.RowCount() - 1; row >= 1; --row)
            if (!seq.Rows(row).mid(1, 8).join("").isEmpty())
                return row;
        return 0;
    }
    QList<QStringList> rows() const {
        QList<QStringList> out;
        for (int r = 1; r <= lastRow(); ++r)
            out << RowOf(seq, r);
        return out;
    }
    // "pos/conc/New Cal" for a standard's row, "pos/ID" for a sample's; "*" before a row run.
    QStringList shortRows() const {
        QStringList out;
        const QList<QStringList> all = rows();
        for (int i = 0; i < all.size(); ++i) {
            const QStringList& r = all[i];
            QString s = (i < executed ? QStringLiteral("*") : QString()) + r[0] + u'/' +
                        (r[2] == QLatin1String("Cal") ? r[3] : r[4]);
            if (r[2] == QLatin1String("Cal") && !r[4].isEmpty())
                s += u'/' + r[4];
            out << s;
        }
        return out;
    }

    TDilutorPreparation::Outcome Standards(const QList<StandardRow>& list, QList<MsgResult> answers, Stop stop = {},
                                           Stock stock = {}) {
        ledger.PutSource(stock.pos, {stock.conc, {}});
        TfrmAutoDilute d(60, QStringLiteral("ppb"));
        d.edtSamplePos->setText(QString::number(stock.pos));
        d.edtStockConc->setValue(stock.conc);
        d.speDilMinVol->setValue(stock.minVol);
        d.speDilMaxVol->setValue(stock.maxVol);
        d.SetStandards(list);
        return prepare(d, answers, stop, true);
    }
    TDilutorPreparation::Outcome Samples(const QList<std::pair<int, int>>& sampleAndTube, QList<MsgResult> answers,
                                         Stop stop = {}) {
        TStringTable t = NewSampleTable();
        int row = 1;
        for (const auto& [k, tube] : sampleAndTube)
            t.setRows(row++, {"", QString::number(30 + k), "Soil", QStringLiteral("S%1").arg(k), "0.5", "50", "1000", "1",
                              "10", QString::number(tube)});
        TfrmSamplePrep d(60, QString());
        d.SetTable(t);
        return prepare(d, answers, stop, false);
    }

    // The sequence page.
    void Cut(int row) {
        seq.DeleteRow(row);
        renumber();
    }
    void SetCell(int row, int col, const QString& text) {
        seq.setCells(col, row, text);
        userRows << RowOf(seq, row);
    }
    void Insert(int row, const QStringList& cells) {
        seq.InsertRow(row);
        seq.setRows(row, QStringList{QString::number(row)} + cells);
        userRows << RowOf(seq, row);
        renumber();
    }
    void Move(int from, int to) { seq.MoveRow(from, to); }
    // The run executed rows up to `to`; a run started again from row 1 forgets them.
    void RunTo(int to) {
        // Started again before rows it ran: those are the chemist's record (their pots may be used since).
        if (to < executed)
            userRows += asRun;
        executed = std::clamp(to, 0, lastRow());
        asRun = rows().mid(0, executed);
    }
    void NewSequence() {
        seq = TStringTable(11, 6, 1, 1);
        executed = 0;
        asRun.clear();
    }
    // A copy of the record written over it while the program runs, not yet read:
    // the program reads it before it closes (its window reads the record at every
    // question and repaint); a copy put there while it is closed cannot be told
    // from its own record.
    bool copyUnseen = false;

    // The program about to close: it has read what was written over its record.
    void Closing() {
        if (copyUnseen)
            record->Refresh();
        copyUnseen = false;
    }

    // Saved, the program closed and started again, the sequence loaded.
    void Restart() {
        Closing();
        TStringTable loaded(seq.ColCount(), std::max(lastRow() + 2, 6), 1, 1);
        for (int row = 1; row <= lastRow(); ++row)
            loaded.setRows(row, seq.Rows(row));
        seq = loaded;
        // The rows the earlier program's run executed are the chemist's record now:
        // the program started again knows nothing of that run.
        userRows += asRun;
        // The tray stays as it is: the program started again reads what the
        // dilutor put into each position from its record.
        pots = std::make_unique<PrepPots>();
        record = std::make_unique<TPotRecord>(record->Path());
        record->Load();
        sampler.SetRunning(false);
        executed = 0;
        asRun.clear();
        pots->Loaded(seq, 0, record.get()); // as the window's load tells the slot's preparations
        // The dilutor's tube range is set again at the start.
        nextPot = tubeFirst;
        rangeUsedUp = false;
        runPots = std::make_unique<TRunPots>();
    }

    // The record changed behind the program's back: from now on the judge takes
    // every position for one that may hold liquid until a Yes names it.
    void RecordCannotVouch() {
        // What the rows name was known from the record: they are the chemist's now.
        userRows += rows();
        trayUnknown = true;
        namedAtYes.clear();
        filledSince.clear();
    }
    // The record kept in another data folder from the next start on.
    void StartIn(const QString& folder) { record = std::make_unique<TPotRecord>(folder + "/Dilutor1.pos"); }

    // A run's autodilution: up to `copies` successive copies of the sample S<k>,
    // each drawn from the last, into the pots the run chooses in the tube range;
    // the n-th stopped (its dilutor failing, or the program killed) as stop says.
    // The rows still to run name pots the run keeps from.
    int RunDilutions(int k, int copies, const QList<MsgResult>& answers, Stop stop) {
        onTop_.clear();
        notAsked_.clear();
        killed = false;
        afterPrep = false;
        dialogs.ledger = &ledger;
        dialogs.namedAtYes = &namedAtYes;
        dialogs.answers.clear();
        for (MsgResult a : answers)
            dialogs.answers.enqueue(a);
        const qsizetype shown = dialogs.shown.size();
        runPots->SetRecord(record.get());
        runPots->emptied = [this](int pot) {
            pots->Observe(seq, executed);
            pots->Emptied(pot);
        };
        runPots->RunStarted();
        QSet<int> named;
        for (int r = executed + 1; r <= lastRow(); ++r)
            if (const int p = seq.Cells(1, r).trimmed().toInt(); p > 0)
                named.insert(p);
        int from = 30 + k, made = 0;
        QString id = QStringLiteral("S%1").arg(k);
        for (int c = 0; c < copies && !rangeUsedUp; ++c) {
            QString why;
            const int pot = runPots->Choose(nextPot, tubeLast, from, named, &why);
            if (pot == 0)
                break;
            nextPot = pot;
            id = QStringLiteral("AD ") + id;
            const PrepStep step{.source = from, .aspirate = 1, .diluted = 10, .target = pot,
                                .cells = {QString::number(pot), "1", "Sample", QStringLiteral("S%1").arg(k), id}};
            if (!runPots->Began(step, &why))
                break;
            ledger.MoveOver(from);
            ledger.Take(1);
            bool reached = true;
            if (c == stop.at && !stop.inPot) {
                ledger.Rinse();
                reached = false;
            } else {
                judgeFill(pot);
                ledger.FillPot(pot, 10, c != stop.at);
            }
            if (c == stop.at && stop.kill) {
                killed = true;
                break;
            }
            runPots->Ended(step, c != stop.at, reached);
            if (reached) {
                if (nextPot < tubeLast)
                    ++nextPot;
                else
                    rangeUsedUp = true;
            }
            if (c == stop.at)
                break;
            ++made;
            from = pot;
        }
        asked.clear();
        for (qsizetype i = shown; i < dialogs.shown.size(); ++i)
            asked << dialogs.shown[i].text;
        onTop_ += ledger.TakeOnTop();
        if (killed)
            Restart();
        return made;
    }

    // The rules, from what a chemist sees: empty when they hold.
    QString Check() {
        PotRulesInput in;
        in.ledger = &ledger;
        in.rows = rows();
        in.executed = executed;
        in.asRun = asRun;
        in.userRows = userRows;
        in.methodStandards = methodStandards;
        in.afterPrep = afterPrep;
        in.before = before;
        in.filled = filled;
        in.oneStandardDialog = oneStandardDialog;
        in.standards = lastStandards;
        in.asked = asked;
        QString why = CheckPots(in);
        if (why.isEmpty() && !onTop_.isEmpty())
            why = QStringLiteral("position %1 was filled on top of what it held without a question naming it")
                      .arg(onTop_.first());
        if (why.isEmpty() && !notAsked_.isEmpty())
            why = QStringLiteral("position %1, which the record could not vouch for, was filled without a question "
                                 "naming it")
                      .arg(notAsked_.first());
        return why;
    }

private:
    void renumber() {
        for (int row = 1; row < seq.RowCount(); ++row)
            seq.setCells(0, row, QString::number(row));
    }

    // A dispense into pot: one the record cannot vouch for is named by a Yes first.
    void judgeFill(int pot) {
        if (trayUnknown && !namedAtYes.contains(pot) && !filledSince.contains(pot))
            notAsked_ << pot;
        filledSince.insert(pot);
    }

    TDilutorPreparation::Outcome prepare(TPrepDialog& d, const QList<MsgResult>& answers, Stop stop, bool standards) {
        before = rows();
        const TStringTable saved = seq;
        filled.clear();
        onTop_.clear();
        notAsked_.clear();
        killed = false;
        QByteArray atKill;
        oneStandardDialog = false;
        lastStandards = standards;
        afterPrep = true;
        TDilutorPreparation p(sampler, *pots);
        p.SetRecord(record.get());
        p.SetMethodStandards(methodStandards); // as the window tells it from the method's standards
        p.SetSequence(&seq);
        p.SetExecutedRows(executed);
        d.AttachPreparation(&p);
        int call = 0;
        p.Dilute = [&](const PrepStep& s, bool& reached) {
            reached = false;
            if (s.aspirate > 0 && s.source > 0) {
                ledger.MoveOver(s.source);
                ledger.Take(s.aspirate);
            }
            if (call++ == stop.at) {
                if (stop.kill) {
                    // The record as it stood at that instant.
                    QFile f(record->Path());
                    if (f.open(QIODevice::ReadOnly))
                        atKill = f.readAll();
                    killed = true;
                }
                if (stop.inPot) {
                    judgeFill(s.target);
                    ledger.FillPot(s.target, s.diluted, false);
                    filled.insert(s.target);
                    reached = true;
                } else {
                    ledger.Rinse();
                }
                if (stop.cancel)
                    d.btnCancelClick();
                return false;
            }
            judgeFill(s.target);
            ledger.FillPot(s.target, s.diluted, true);
            filled.insert(s.target);
            reached = true;
            return true;
        };
        bool modified = false;
        d.onAbort = [this] { sampler.SetRunning(false); };
        dialogs.namedAtYes = &namedAtYes;
        TDilutorPreparation::Outcome outcome = TDilutorPreparation::Outcome::Aborted;
        d.onPrepare = [&](int& failed) {
            outcome = p.Run(d.Steps(), seq, &modified, standards);
            failed = p.FailedRow();
            return outcome;
        };
        dialogs.ledger = &ledger;
        dialogs.answers.clear();
        for (MsgResult a : answers)
            dialogs.answers.enqueue(a);
        const qsizetype shown = dialogs.shown.size();
        d.btnOkClick();
        p.Settle(seq, &modified); // the dialog closed
        asked.clear();
        for (qsizetype i = shown; i < dialogs.shown.size(); ++i)
            asked << dialogs.shown[i].text;
        onTop_ += ledger.TakeOnTop();
        d.Preparation = nullptr;
        oneStandardDialog = standards && outcome == TDilutorPreparation::Outcome::Done && d.Steps().size() == 1;
        if (killed) {
            // Killed there: the record and the sequence as they stood on disk, then a start.
            if (!atKill.isNull()) {
                QFile f(record->Path());
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    f.write(atKill);
            }
            // The sequence as last saved is the chemist's record now: the
            // program can no longer change what that file says.
            seq = saved;
            userRows += rows();
            afterPrep = false;
            Restart();
        }
        return outcome;
    }

    QList<int> onTop_, notAsked_;
};

} // namespace tav::test
