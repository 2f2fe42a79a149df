#include "records/RecordBytes.h"
#include "records/ResultMessage.h"

#include <gtest/gtest.h>

using namespace tav;

namespace {

// The message as the 20-character field of a result record keeps it.
QString stored(const QString& text) {
    char field[kResultMessageCap + 1] = {};
    ShortString<kResultMessageCap> s;
    s = text;
    s.write(field, 0);
    ShortString<kResultMessageCap> back;
    back.read(field, 0);
    return back.str();
}

} // namespace

// Every mark a row can carry, with and without the note beside it: the text fits
// the field, reads back whole from it, and the plain marks stay as they were.
TEST(ResultMessage, MarkAndNoteFitTheFieldAndReadBackWhole) {
    const struct {
        QString mark, note, text;
    } cases[] = {
        {"Extrapolated", "", "Extrapolated"},
        {"Over Range", "", "Over Range"},
        {"Not Diluted", "", "Not Diluted"},
        {"----", "", "----"},
        {"", "", ""},
        {"----", "AvHt window short", "AvHt window short"},
        {"", "AvHt window short", "AvHt window short"},
        {"Extrapolated", "AvHt window short", "Extrap., AvHt short"},
        {"Over Range", "AvHt window short", "Over Rng, AvHt short"},
        {"Not Diluted", "AvHt window short", "Not Dil., AvHt short"},
        // A mark of its own with a short note keeps both whole; one with no short
        // form that fits keeps the field to itself rather than a fragment.
        {"Lot 7", "AvHt window short", "Lot 7, AvHt short"},
        {"Bubble Alarm", "AvHt window short", "Bubble Alarm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.mark + " | " + c.note).toStdString());
        const QString text = ComposeResultMessage(c.mark, c.note);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(text.size(), kResultMessageCap);
        EXPECT_EQ(stored(text), text);
        const TResultMessage back = ParseResultMessage(stored(text));
        const bool noMark = c.mark.isEmpty() || c.mark == "----";
        EXPECT_EQ(back.Mark, noMark ? QString() : c.mark);
        if (c.mark != "Bubble Alarm")
            EXPECT_EQ(back.Note, c.note);
    }
}

// What earlier runs and versions left in the field reads as what was meant: the
// whole text a run kept in its rows, the text an older version cut to 20
// characters, and the fragment a recalculation left when it took the mark away.
// Texts that only look alike stay what they are.
TEST(ResultMessage, OlderFormsAreRecognised) {
    const QString note = "AvHt window short";
    const struct {
        QString text, mark, note;
    } cases[] = {
        {"Extrapolated, AvHt window short", "Extrapolated", note},
        {"Extrapolated, AvHt w", "Extrapolated", note},
        {"Over Range, AvHt window short", "Over Range", note},
        {"Over Range, AvHt win", "Over Range", note},
        {"Not Diluted, AvHt wi", "Not Diluted", note},
        {"AvHt w", "", note},
        {"AvHt wind", "", note},
        {"AvHt short", "", note},
        {"Extrapolated", "Extrapolated", ""},
        {"extrapolated", "extrapolated", ""},
        {"Over Range, AvHt", "Over Range, AvHt", ""},         // not cut by the field
        {"Extrapolated, AvHt x", "Extrapolated, AvHt x", ""}, // no note's beginning
        {"AvHt", "AvHt", ""},
        {"Pass", "Pass", ""},
        {"Run Aborted", "Run Aborted", ""},
        {"----", "", ""},
    };
    for (const auto& c : cases) {
        const TResultMessage m = ParseResultMessage(c.text);
        EXPECT_EQ(m.Mark, c.mark) << c.text.toStdString();
        EXPECT_EQ(m.Note, c.note) << c.text.toStdString();
    }
    // Recognising a mark: exact as the plain texts always were, in every form.
    for (const QString& text : {"Extrapolated", "Extrap., AvHt short", "Extrapolated, AvHt w",
                                "Extrapolated, AvHt window short"}) {
        EXPECT_TRUE(ResultMessageHasMark(text, kMarkExtrapolated)) << text.toStdString();
        EXPECT_FALSE(ResultMessageHasMark(text, kMarkOverRange)) << text.toStdString();
    }
    for (const QString& text : {"Over Range", "Over Rng, AvHt short", "Over Range, AvHt win"})
        EXPECT_TRUE(ResultMessageHasMark(text, kMarkOverRange)) << text.toStdString();
    for (const QString& text : {"extrapolated", "AvHt window short", "----", "", "Extrapolated x"})
        EXPECT_FALSE(ResultMessageHasMark(text, kMarkExtrapolated)) << text.toStdString();
    // Each combined form a run can write is one of the forms above.
    for (const QString& form : ResultMessageCombinedForms()) {
        EXPECT_LE(form.size(), kResultMessageCap) << form.toStdString();
        EXPECT_EQ(ParseResultMessage(form).Note, note) << form.toStdString();
    }
}

// A check verdict through recalculations: the run's verdict read from any form a
// run or a recalculation stored, written back as the run's with or without the
// turn now, the run's reason for a failure kept through both; every form fits
// the field whole. Texts holding no verdict are marked as any row's are.
TEST(ResultMessage, CheckVerdictsKeptAsTheRuns) {
    const struct {
        QString stored, run, plain, turning;
    } cases[] = {
        {"Pass", "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"Fail", "Fail", "Fail (in run)", "Turns; Fail (in run)"},
        {"Fail, Curve turns", "Fail, Curve turns", "Fail, turns (in run)", "Turns; Fail (turned)"},
        {"Pass (in run)", "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"Fail, turns (in run)", "Fail, Curve turns", "Fail, turns (in run)", "Turns; Fail (turned)"},
        {"Turns; Pass (in run)", "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"Turns; Fail (in run)", "Fail", "Fail (in run)", "Turns; Fail (in run)"},
        {"Turns; Fail (turned)", "Fail, Curve turns", "Fail, turns (in run)", "Turns; Fail (turned)"},
        {"----", "", "----", "Curve turns"},
        {"Run Aborted", "", "Run Aborted", "Turns; Run Aborted"},
        {"Curve turns", "", "----", "Curve turns"},
        {"pass", "", "pass", "Turns; pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(RunCheckVerdict(c.stored), c.run);
        EXPECT_EQ(CheckVerdictInRun(c.stored, false), c.plain);
        EXPECT_EQ(CheckVerdictInRun(c.stored, true), c.turning);
    }
    for (const QString& form : CheckVerdictInRunForms()) {
        EXPECT_LE(form.size(), kResultMessageCap) << form.toStdString();
        EXPECT_FALSE(RunCheckVerdict(form).isEmpty()) << form.toStdString();
    }
}

// A row a recalculation finds on a turning curve carries the mark whatever the
// run left in its message, and keeps the run's own text beside it: through any
// number of refits, turning or not, the text comes back as the run stored it
// (a mark and a note both, where "Turns; " leaves room for a short form only).
// The mark itself belongs to the curve: it goes where the curve no longer turns.
TEST(ResultMessage, TheTurnMarkedBesideTheRunsOwnText) {
    const struct {
        QString run, turning, plain;
    } cases[] = {
        {"----", "Curve turns", "----"},
        {"", "Curve turns", "----"},
        {"Curve turns", "Curve turns", "----"},
        {"AvHt window short", "Turns, AvHt short", "AvHt window short"},
        {"Turns, AvHt short", "Turns, AvHt short", "AvHt window short"},
        {"Over Range", "Turns; Over Range", "Over Range"},
        {"Bubble Alarm", "Turns; Bubble Alarm", "Bubble Alarm"},
        {"Not Diluted", "Turns; Not Diluted", "Not Diluted"},
        {"Run Aborted", "Turns; Run Aborted", "Run Aborted"},
        {"Over Rng, AvHt short", "Turns; Over Rng+AvHt", "Over Rng, AvHt short"},
        {"Not Dil., AvHt short", "Turns; Not Dil.+AvHt", "Not Dil., AvHt short"},
        // Too long for the mark beside it: the run's text keeps the field.
        {"An own text of 20 ch", "An own text of 20 ch", "An own text of 20 ch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.toStdString());
        QString text = c.run;
        for (const bool turns : {true, false, true, true, false, false}) {
            text = stored(WithTurnsNow(text, turns));
            EXPECT_EQ(text, turns ? c.turning : c.plain);
            EXPECT_LE(text.size(), kResultMessageCap);
        }
        // Read as a mark: the run's own, with the turn now beside it.
        const TResultMessage m = ParseResultMessage(c.turning);
        const TResultMessage own = ParseResultMessage(c.plain);
        EXPECT_EQ(m.Mark, own.Mark.isEmpty() ? kMarkCurveTurns : own.Mark);
        EXPECT_EQ(m.Note, own.Note);
        EXPECT_EQ(m.TurnsNow, c.turning.startsWith("Turns; "));
    }
    EXPECT_TRUE(ResultMessageHasMark("Turns; Over Range", kMarkOverRange));
    EXPECT_TRUE(ResultMessageHasMark("Turns; Over Rng+AvHt", kMarkOverRange));
    for (const QString& form : TurnsNowForms()) {
        EXPECT_LE(form.size(), kResultMessageCap) << form.toStdString();
        EXPECT_TRUE(ParseResultMessage(form).TurnsNow) << form.toStdString();
    }
}
