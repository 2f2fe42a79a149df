// Which rows are checks, and the forms of a check action: as the grid writes
// it, as the imports take it, as a file stores it, and cut by older versions.
#include "records/CheckActionField.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <optional>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "common/BoundedCheck.h"
#include <sstream>

using namespace tav;

TEST(CheckRows, KindOfEveryType) {
    const std::pair<const char*, std::optional<TCheckKind>> cases[] = {
        {"QC", TCheckKind::QC},          {"QC + IBSUB", TCheckKind::QC}, {"QC2", TCheckKind::QC},
        {"Low QC", TCheckKind::QC},      {"qc", TCheckKind::QC},         {"qc + ibsub", TCheckKind::QC},
        {"Reslope", TCheckKind::Reslope}, {"RESLOPE", TCheckKind::Reslope}, {"PR", TCheckKind::PR},
        {"pr", TCheckKind::PR},          {"RPD", TCheckKind::RPD},       {"Rpd", TCheckKind::RPD},
        {"qc2", std::nullopt},           {"Sample", std::nullopt},       {"Cal", std::nullopt},
        {"Blank Sub", std::nullopt},     {"Blank Wash", std::nullopt},   {"PRx", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [type, expected] : cases) {
        TCheckKind kind{};
        EXPECT_EQ(CheckKindOf(type, kind), expected.has_value()) << type;
        EXPECT_EQ(IsCheckRowType(type), expected.has_value()) << type;
        if (expected)
            EXPECT_EQ(kind, *expected) << type;
    }
}

TEST(CheckActions, FormsAndTheirParts) {
    using P = TCheckActionParts;
    const struct {
        const char* text;
        bool parsed;
        P::Word word;
        const char* retries; // nullptr: no prefix
        const char* from;
        const char* count; // nullptr: no "x"
        bool grid, isShort, whole;
        const char* full;
    } cases[] = {
        {"Abort", true, P::Abort, nullptr, "", nullptr, true, false, true, "Abort"},
        {"R12 + ignore", true, P::Ignore, "12", "", nullptr, true, false, true, "R12 + Ignore"},
        {"Repeat from: 3x2", true, P::Repeat, nullptr, "3", "2", true, false, true, "Repeat from: 3x2"},
        {"R200 + Repeat from: 200x200", true, P::Repeat, "200", "200", "200", true, false, true,
         "R200 + Repeat from: 200x200"},
        {"r2 + REPEAT FROM: 03X2", true, P::Repeat, "2", "03", "2", true, false, true, "R2 + Repeat from: 03x2"},
        // the stored short form
        {"R2+Repeat:3x2", true, P::Repeat, "2", "3", "2", false, true, true, "R2 + Repeat from: 3x2"},
        {"Repeat:12", true, P::Repeat, nullptr, "12", nullptr, false, true, true, "Repeat from: 12"},
        // the imports' forms
        {"Repeat from:3x2", true, P::Repeat, nullptr, "3", "2", false, false, true, "Repeat from: 3x2"},
        {"repeat from: \t12 ", true, P::Repeat, nullptr, "12", nullptr, false, false, true, "Repeat from: 12"},
        {"please repeat from:4", true, P::Repeat, nullptr, "4", nullptr, false, false, false, "Repeat from: 4"},
        {"R + Abort", true, P::Abort, "", "", nullptr, false, false, false, "R + Abort"},
        // cut
        {"R2 + Repeat from: 3x", true, P::Repeat, "2", "3", "", false, false, false, "R2 + Repeat from: 3x"},
        {"R100 + Repeat from: ", false, P::Abort, nullptr, "", nullptr, false, false, false, ""},
        {"R1 + Abo", false, P::Abort, nullptr, "", nullptr, false, false, false, ""},
        // none
        {"Repeat", false, P::Abort, nullptr, "", nullptr, false, false, false, ""},
        {"Do not abort", false, P::Abort, nullptr, "", nullptr, false, false, false, ""},
        {"Repeat from: 3x2 now", false, P::Abort, nullptr, "", nullptr, false, false, false, ""},
        {"", false, P::Abort, nullptr, "", nullptr, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        P p;
        ASSERT_EQ(ParseCheckActionText(c.text, p), c.parsed);
        EXPECT_EQ(IsGridCheckAction(c.text), c.grid);
        if (!c.parsed)
            continue;
        EXPECT_EQ(p.word, c.word);
        EXPECT_EQ(p.hasRetries, c.retries != nullptr);
        if (c.retries)
            EXPECT_EQ(p.retries, c.retries);
        EXPECT_EQ(p.from, c.from);
        EXPECT_EQ(p.hasCount, c.count != nullptr);
        if (c.count)
            EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.gridForm, c.grid);
        EXPECT_EQ(p.shortForm, c.isShort);
        EXPECT_EQ(p.whole, c.whole);
        EXPECT_EQ(FullCheckActionText(p), c.full);
    }
    TCheckActionParts longest;
    ASSERT_TRUE(ParseCheckActionText(LongestCheckAction(), longest));
    EXPECT_TRUE(longest.gridForm);
}

// The ID field of a check row of any kind: the short form where the full one
// does not fit, or fills the field as a repeat ending in a number (as an older
// version's cut could leave it), each read back to the very same text and never
// named at a load; a long text without a short form cannot be stored.
TEST(CheckActions, StoredAndShownInEveryCheckType) {
    const struct {
        const char* text;
        const char* stored; // nullptr: does not fit
    } cases[] = {
        {"Repeat from: 200x200", "Repeat:200x200"},
        {"R10 + Repeat from: 1", "R10+Repeat:1"},
        {"Repeat from: 12x3", "Repeat from: 12x3"},
        {"R12345678901 + Abort", "R12345678901 + Abort"},
        {"please repeat from:4", "please repeat from:4"},
        {"R2 + Repeat from: 3x2", "R2+Repeat:3x2"},
        {"R200 + Repeat from: 200x200", "R200+Repeat:200x200"},
        {"R10 + Repeat from: 12", "R10+Repeat:12"},
        {"R2 + Ignore", "R2 + Ignore"},
        {"R12345 + Repeat from: 12345x12345", nullptr},
        {"R1 + Repeat from: 3x2 at once", nullptr},
        {"R123456789012345 + Abort", nullptr},
    };
    for (const char* type : {"QC", "QC + IBSUB", "QC2", "Low QC", "qc", "Reslope", "RESLOPE", "RPD", "pr"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.text);
            EXPECT_EQ(IdOrActionFits(type, c.text), c.stored != nullptr);
            if (!c.stored)
                continue;
            EXPECT_EQ(StoredIdOrAction(type, c.text), c.stored);
            EXPECT_EQ(ShownIdOrAction(type, c.stored), c.text);
            EXPECT_FALSE(IsCutCheckAction(type, c.text));
            EXPECT_FALSE(IsNamedCheckAction(type, c.stored));
        }
    }
    // Other rows keep their IDs as they are (the record cuts them).
    EXPECT_TRUE(IdOrActionFits("Sample", "R2 + Repeat from: 3x2"));
    EXPECT_EQ(StoredIdOrAction("Sample", "R2 + Repeat from: 3x2"), "R2 + Repeat from: 3x2");
    EXPECT_EQ(ShownIdOrAction("Cal", "R2+Repeat:3x2"), "R2+Repeat:3x2");
    EXPECT_FALSE(IsCutCheckAction("Sample", "R2 + Repeat from: 3x"));
}

// What a file's check row holds, as its load names it: only what an older
// version's cut to 20 characters can leave is "cut"; an action read whole is
// "possibly cut" when it fills the field in the long form and ends in a number
// (a longer one cut there reads the same), else never named; other texts are
// named for what they are.
TEST(CheckActions, StateOfAStoredText) {
    using S = TCheckActionState;
    const struct {
        const char* type;
        const char* text;
        S state;
    } cases[] = {
        // actions, at the field's full length too where nothing could have followed
        {"QC", "Please repeat from:4", S::Action}, // the acquisition import's form
        {"RPD", "Repeat from: 7", S::Action},
        {"QC", "R12345678901 + Abort", S::Action},
        {"QC", "R1 + Repeat from: 1 ", S::Action},    // a blank ends it
        {"QC", "R1000+Repeat:123x456", S::Action},    // the short form fills it
        // possibly cut: whole, and also what a longer one cut to 20 leaves
        {"QC", "R1 + Repeat from: 12", S::PossiblyCut},
        {"Reslope", "R10 + Repeat from: 1", S::PossiblyCut}, // "R10 + Repeat from: 12x3"
        {"QC2", "Repeat from: 200x200", S::PossiblyCut},
        {"qc + ibsub", "R1+Repeat from: 12x3", S::PossiblyCut},
        {"pr", "R2 + Ignore", S::Action},
        {"QC + IBSUB", "abort", S::Action},
        // cut: 20 characters of a longer action, not themselves one
        {"QC", "R2 + Repeat from: 3x", S::Cut},
        {"QC2", "R100 + Repeat from: ", S::Cut},
        {"Reslope", "R200 + Repeat from: ", S::Cut},
        {"rpd", "R12345678901234 + Ab", S::Cut},
        {"QC", "R12 + Repeat from: 1", S::PossiblyCut}, // whole: "from 1" as read
        {"QC", "Run it again: repeat", S::Cut},     // "Run it again: repeat from: 3"
        {"QC", "Please, repeat from:", S::Cut},
        // incomplete, shorter than the field
        {"QC", "Repeat from: 3x", S::Incomplete},
        {"QC + IBSUB", "R + Abort", S::Incomplete},
        // no action
        {"QC", "Lot 7", S::NoAction},
        {"QC + IBSUB", "Sample 12345 diluted", S::NoAction}, // an ID filling the field
        {"QC + IBSUB", "Abortion study 12345", S::NoAction},
        {"Reslope", "Repeat 3 times pleas", S::NoAction},
        {"QC", "R1 + Abo", S::NoAction},
        {"RPD", "Repeat from: 3x2 now", S::NoAction},
        // nothing to name
        {"QC", "", S::None},
        {"PR", "   ", S::None},
        {"Sample", "R2 + Repeat from: 3x", S::None},
        {"Cal", "Lot 7", S::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.text);
        EXPECT_EQ(CheckActionStateOf(c.type, c.text), c.state);
        EXPECT_EQ(IsCutCheckAction(c.type, c.text), c.state == S::Cut);
        EXPECT_EQ(IsNamedCheckAction(c.type, c.text), c.state == S::Cut || c.state == S::PossiblyCut ||
                                                          c.state == S::Incomplete || c.state == S::NoAction);
    }
    // Every action the check dialog writes, and its first 20 characters when it
    // is longer: named as cut, or as possibly cut when it reads as an action
    // itself; the action whole is never named.
    for (const QString& full : {QStringLiteral("R200 + Repeat from: 200x200"), QStringLiteral("R10 + Repeat from: 12x3"),
                                QStringLiteral("R1 + Repeat from: 100x200")}) {
        const QString cut = full.left(kIdFieldCapacity);
        TCheckActionParts p;
        const bool whole = ParseCheckActionText(cut, p) && (!p.hasCount || !p.count.isEmpty());
        EXPECT_EQ(CheckActionStateOf("QC", cut), whole ? S::PossiblyCut : S::Cut) << cut.toStdString();
        EXPECT_EQ(CheckActionStateOf("QC", full), S::Action) << full.toStdString();
    }
}

// One message for a file: the cut rows under what cut them, the possibly cut
// ones under their own words, the other texts each named for what it is; no
// line for an action.
TEST(CheckActions, MessageNamesEachRowForWhatItHolds) {
    const QList<TNamedCheckRow> rows{{2, "QC", "R2 + Repeat from: 3x"},
                                     {3, "QC", "Lot 7"},
                                     {4, "Reslope", "R1 + Repeat from: 12"},
                                     {5, "QC + IBSUB", "Repeat from: 3x"},
                                     {6, "QC", "Run it again: repeat"},
                                     {7, "QC", "R2+Repeat:3x2"},
                                     {8, "QC", "R10 + Repeat from: 1"}};
    EXPECT_EQ(NamedCheckActionsMessage("C:\\a.sqf", rows),
              "The check actions of these rows of \"C:\\a.sqf\" are incomplete (an older version cut them to 20 "
              "characters) and would not run as written. Please enter them again:"
              "\nRow 2: \"R2 + Repeat from: 3x\"\nRow 6: \"Run it again: repeat\""
              "\n\nThe check actions of these rows of \"C:\\a.sqf\" fill all 20 characters of their field: they may "
              "have been cut from longer ones by an older version. They run as they read; please check them once "
              "(saved in the current layout, they are not named again):"
              "\nRow 4: \"R1 + Repeat from: 12\"\nRow 8: \"R10 + Repeat from: 1\""
              "\n\nThese check rows of \"C:\\a.sqf\" hold no whole check action (Abort, Ignore or Repeat from: a "
              "row). Please check them:"
              "\nRow 3: \"Lot 7\" is no check action\nRow 5: \"Repeat from: 3x\" is an incomplete check action");
    EXPECT_EQ(NamedCheckActionsMessage("b.rsf", {{1, "QC", "Lot 7"}}),
              "These check rows of \"b.rsf\" hold no whole check action (Abort, Ignore or Repeat from: a row). "
              "Please check them:\nRow 1: \"Lot 7\" is no check action");
    // What a file carries shows as text: a line break in a stored action adds no line of
    // its own, and a "%2" in the file's name is not filled in.
    EXPECT_EQ(NamedCheckActionsMessage("p%2.sqf", {{1, "QC", "Lot\nRow 2: fine"}, {2, "QC", "R2 + Repeat from: 3x"}}),
              "The check actions of these rows of \"p%2.sqf\" are incomplete (an older version cut them to 20 "
              "characters) and would not run as written. Please enter them again:\nRow 2: \"R2 + Repeat from: 3x\""
              "\n\nThese check rows of \"p%2.sqf\" hold no whole check action (Abort, Ignore or Repeat from: a row). "
              "Please check them:\nRow 1: \"Lot<U+000A>Row 2: fine\" is no check action");
    EXPECT_EQ(CheckActionTooLongText("Run it again: repeat from: 3"),
              "'Run it again: repeat from: 3' is too long to be stored (at most 20 characters)");
}

// Generated actions of every form the grid writes, with numbers of any length,
// in every kind of check row: what the current layout stores fits, reads back
// as written and is never named at a load; what an older version stored (the
// text itself, cut to 20 characters when longer) is never loaded silently when
// it could be a cut: a cut is named as cut, or as possibly cut when it reads
// as a whole action, and a whole action at exactly 20 characters is named as
// possibly cut whenever a longer one could have been cut to it.
TEST(CheckActions, GeneratedActionsStoredNowAndByOlderVersions) {
    using P = TCheckActionParts;
    using S = TCheckActionState;
    EXPECT_TRUE(test::BoundedCheck("check actions stored now and by older versions", 3000, [] {
        P a;
        a.word = *rc::gen::element(P::Abort, P::Ignore, P::Repeat);
        a.hasRetries = *rc::gen::arbitrary<bool>();
        a.retries = QString::number(*rc::gen::inRange(0, 100000));
        if (a.word == P::Repeat) {
            a.from = QString::number(*rc::gen::inRange(1, 100000));
            a.hasCount = *rc::gen::arbitrary<bool>();
            a.count = QString::number(*rc::gen::inRange(1, 100000));
        }
        const QString type =
            QString::fromLatin1(*rc::gen::element("QC", "QC + IBSUB", "Reslope", "RPD", "PR", "QC2", "Low QC", "qc"));
        const QString text = FullCheckActionText(a);
        RC_TAG(text.size() < kIdFieldCapacity ? "shorter" : text.size() == kIdFieldCapacity ? "filling" : "longer");

        if (IdOrActionFits(type, text)) {
            const QString stored = StoredIdOrAction(type, text);
            RC_ASSERT(stored.size() <= kIdFieldCapacity);
            RC_ASSERT(ShownIdOrAction(type, stored) == text);
            RC_ASSERT(CheckActionStateOf(type, stored) == S::Action);
        }
        if (text.size() < kIdFieldCapacity) {
            RC_ASSERT(CheckActionStateOf(type, text) == S::Action);
            return;
        }
        const QString older = text.left(kIdFieldCapacity);
        const S state = CheckActionStateOf(type, older);
        if (text.size() == kIdFieldCapacity) {
            // Nothing can follow a word; a number can go on.
            RC_ASSERT(state == (a.word == P::Repeat ? S::PossiblyCut : S::Action));
        } else {
            P cut;
            const bool whole = ParseCheckActionText(older, cut) && cut.whole;
            RC_ASSERT(state == (whole ? S::PossiblyCut : S::Cut));
        }
        if (state != S::Action)
            RC_ASSERT(NamedCheckActionsMessage("f.sqf", {{1, type, older}}).contains(QStringLiteral("Row 1: \"%1\"").arg(older)));
    }));
}
