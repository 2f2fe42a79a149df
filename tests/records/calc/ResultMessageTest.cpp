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
// turn now; every form fits the field whole, and texts holding no verdict (an
// unjudged row's message, an abort, a sample's mark) stay as they are.
TEST(ResultMessage, CheckVerdictsKeptAsTheRuns) {
    const struct {
        QString stored, run, plain, turning;
    } cases[] = {
        {"Pass", "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"Fail", "Fail", "Fail (in run)", "Turns; Fail (in run)"},
        {"Fail, Curve turns", "Fail, Curve turns", "Fail, turns (in run)", "Turns; Fail (in run)"},
        {"Pass (in run)", "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"Fail, turns (in run)", "Fail, Curve turns", "Fail, turns (in run)", "Turns; Fail (in run)"},
        {"Turns; Pass (in run)", "Pass", "Pass (in run)", "Turns; Pass (in run)"},
        {"Turns; Fail (in run)", "Fail", "Fail (in run)", "Turns; Fail (in run)"},
        {"----", "", "----", "----"},
        {"Run Aborted", "", "Run Aborted", "Run Aborted"},
        {"Curve turns", "", "Curve turns", "Curve turns"},
        {"Turns; Pass", "", "Turns; Pass", "Turns; Pass"},
        {"pass", "", "pass", "pass"},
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
