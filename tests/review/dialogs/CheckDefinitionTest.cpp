#include "DialogFixture.h"
#include "common/FieldBytes.h"

#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "review/dialogs/CheckDefinition.h"
#include "review/dialogs/CheckDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtEndian>
#include <cstring>

using namespace tav;
using namespace tav::test;

namespace {

using Bytes = tavtest::FieldBytes;

class CheckDialog : public DialogFixture {
protected:
    // A sequence with a check row at 2 below a sample at 1.
    TStringTable seq{11, 6, 1, 1};
    QList<int> checked;

    void SetUp() override {
        DialogFixture::SetUp();
        for (int r = 1; r < seq.RowCount(); ++r)
            seq.setCells(0, r, QString::number(r));
        seq.setRows(1, {"1", "5", "1", "Sample", "S1", "", "1", "1", "1"});
        seq.setCells(3, 2, "QC");
        seq.setCells(3, 3, "Sample");
        seq.setCells(4, 3, "S2");
    }
    CheckDialogTarget target(int row = 2) {
        CheckDialogTarget t;
        t.grid = &seq;
        t.row = row;
        t.rowWritten = [this](int r) { checked << r; };
        return t;
    }
    QStringList row(int r) const { return seq.Rows(r).mid(1, 7); }
    QByteArray file(const QString& name) const { return dir.read("Checks/" + name + ".ckf"); }
};

TEST_F(CheckDialog, AQcCheckWithRepeatAndRetryFillsItsRow) {
    CheckDefinition c("QC", target());
    c.Name = "QC1";
    c.Min = "0.9";
    c.Max = "1.1";
    c.SamplerPos = "12";
    c.Action = "Repeat";
    c.RepeatFrom = 3;
    c.Repeats = 2;
    c.Retry = true;
    c.Retries = 1;
    ASSERT_TRUE(c.Add());
    EXPECT_EQ(row(2), QStringList({"12", "1", "QC", "QC1", "R1 + Repeat from: 3x2", "0.9", "1.1"}));
    EXPECT_EQ(checked, QList<int>{2});
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(CheckDialog, EveryTypeWritesItsLimitsAndPositions) {
    struct Case {
        const char* type;
        const char* name;
        const char* min;
        const char* max;
        const char* pos;
        bool ibsub;
        QStringList want; // columns 1..7
    };
    const Case cases[] = {
        {"QC", "QCB", "1", "2", "M", true, {"M", "1", "QC + IBSUB", "QCB", "Abort", "1", "2"}},
        {"Reslope", "2.5", "2.4", "2.6", "7", false, {"7", "1", "Reslope", "2.5", "Abort", "2.4", "2.6"}},
        {"PR", "10", "4", "5", "15", false, {"4,5", "1", "PR", "10", "Abort", "85", "115"}},
        {"PR", "10", "M", "5", "15", false, {"M", "1", "PR", "10", "Abort", "85", "115"}},
        {"RPD", "Dup", "8", "9", "20", false, {"8,9", "1", "RPD", "Dup", "Abort", "0", "20"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.min);
        seq.setCells(3, 2, k.type);
        CheckDefinition c(k.type, target());
        c.Name = k.name;
        c.Min = k.min;
        c.Max = k.max;
        c.SamplerPos = k.pos;
        c.IgnoreBlankSub = k.ibsub;
        ASSERT_TRUE(c.Add());
        EXPECT_EQ(row(2), k.want);
    }
}

TEST_F(CheckDialog, TheFormFollowsTheType) {
    CheckDefinition qc("QC + IBSUB", target());
    EXPECT_EQ(qc.Type, "QC"); // any other text: the QC form
    EXPECT_TRUE(qc.SamplerPos.isEmpty());
    EXPECT_TRUE(qc.RetryEnabled && qc.IgnoreBlankEnabled && qc.RunsEnabled);

    CheckDefinition reslope("Reslope", target());
    EXPECT_EQ(reslope.NameLabel, strctConc + ".:");
    EXPECT_FALSE(reslope.RetryEnabled || reslope.IgnoreBlankEnabled);
    EXPECT_TRUE(reslope.RunsEnabled);

    CheckDefinition rpd("RPD", target());
    EXPECT_EQ(rpd.SamplerPos, "10");
    EXPECT_EQ(rpd.MinLabel, "Duplicate 1 Sample:");
    EXPECT_EQ(rpd.PosLabel, "Max RPD Error %:");
    EXPECT_FALSE(rpd.RunsEnabled || rpd.PlusMinusShown);

    CheckDefinition pr("PR", target());
    EXPECT_EQ(pr.NameLabel, "Spike Value:");
    EXPECT_EQ(pr.MaxLabel, "Unspiked Sample:");
    EXPECT_EQ(pr.PosLabel, "Max Error %:");
    EXPECT_TRUE(pr.PlusMinusShown);
}

TEST_F(CheckDialog, SavingAQcCheckWritesItsSeventyFourBytesAndTheLibraryRecord) {
    CheckDefinition c("QC", target());
    c.Name = "QC1";
    c.Min = "0.9";
    c.Max = "1.1";
    c.SamplerPos = "12";
    c.Action = "Repeat";
    c.RepeatFrom = 3;
    c.Repeats = 2;
    c.IgnoreBlankSub = true;
    c.Runs = 2;
    c.Retry = true;
    c.Retries = 4;
    ASSERT_TRUE(c.Save());
    const QByteArray want = Bytes()
                                .str("QC", 10)
                                .str("QC1", 20)
                                .str("12", 4)
                                .f32(0.9f)
                                .f32(1.1f)
                                .i32(0)
                                .str("Repeat", 6)
                                .i32(2)
                                .i32(3)
                                .u8(1)
                                .i32(2)
                                .u8(1)
                                .i32(4)
                                .b;
    ASSERT_EQ(want.size(), 74);
    EXPECT_EQ(file("QC1"), want);
    EXPECT_EQ(dir.read("Checks/Check.lib"), Bytes().str("QC1", 30).str("QC", 10).b);
    EXPECT_TRUE(dialogs.shown.isEmpty()); // QC: the name is the file name, no question

    // Saving again asks before overwriting: No keeps the file, Yes replaces it.
    c.Max = "1.2";
    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(c.Save());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QDir::toNativeSeparators(dir.path() + "/Checks/QC1.ckf") +
                                         " already exists.\nDo you want to overwrite?");
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Warning);
    EXPECT_EQ(file("QC1"), want);
    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(c.Save());
    EXPECT_EQ(ReadCheckFile(dir.file("Checks/QC1.ckf")).def.MaxLimit, 1.2f);
    EXPECT_EQ(dir.read("Checks/Check.lib").size(), 42); // replaced, not added
}

TEST_F(CheckDialog, SavingAPrCheckAsksForItsFileName) {
    CheckDefinition c("PR", target());
    c.Name = "10";
    c.Min = "M";
    c.Max = "M";
    c.SamplerPos = "15";
    dialogs.inputs.enqueue(QString()); // Cancel
    EXPECT_FALSE(c.Save());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].caption, "PR");
    EXPECT_EQ(dialogs.shown[0].text, "File Name");
    dialogs.inputs.enqueue(""); // OK without a name
    EXPECT_FALSE(c.Save());
    EXPECT_EQ(dialogs.texts().last(), "Please provide a filename.");
    dialogs.inputs.enqueue("Spike10");
    ASSERT_TRUE(c.Save());
    const TCheckFileRec r = ReadCheckFile(dir.file("Checks/Spike10.ckf"));
    EXPECT_EQ(QFileInfo(dir.file("Checks/Spike10.ckf")).size(), 74);
    EXPECT_EQ(r.def.QcName.str(), "10");
    EXPECT_EQ(r.def.SamplerPos.str(), "15");
    EXPECT_EQ(r.def.MinLimit, -1.0f); // "M": no number, both stored as -1
    EXPECT_EQ(r.def.MaxLimit, -1.0f);
    EXPECT_EQ(ReadCheckLibrary().last().QcType.str(), "PR");
}

TEST_F(CheckDialog, LoadingAFileShowsItAndAnExistingCheckKeepsItsRetries) {
    QFile::remove(dir.file("Checks/Check.lib"));
    dir.write("Checks/Manual.ckf", Bytes()
                                       .str("QC", 10)
                                       .str("Manual", 20)
                                       .str("M", 4)
                                       .f32(-1)
                                       .f32(-1)
                                       .i32(0)
                                       .str("Ignore", 6)
                                       .i32(0)
                                       .i32(0)
                                       .u8(0)
                                       .i32(3)
                                       .u8(1)
                                       .i32(5)
                                       .b);
    AddCheckToLib("Manual", "QC");
    AddCheckToLib("Dup", "RPD");
    CheckDefinition c("QC", target());
    EXPECT_EQ(c.FileNames(), QStringList({"New", "Manual"}));
    c.ChooseFile("Manual");
    EXPECT_EQ(c.Min, "M");
    EXPECT_EQ(c.Max, "M");
    EXPECT_EQ(c.SamplerPos, "M");
    EXPECT_EQ(c.Action, "Ignore");
    EXPECT_EQ(c.Runs, 3);
    EXPECT_TRUE(c.Retry);
    EXPECT_EQ(c.Retries, 5);

    // Edited and saved again: the retries stay as they were.
    c.Min = "1";
    c.Max = "2";
    dialogs.answers.enqueue(MsgResult::Yes);
    ASSERT_TRUE(c.Save());
    const TCheckFileRec r = ReadCheckFile(dir.file("Checks/Manual.ckf"));
    EXPECT_TRUE(r.retry);
    EXPECT_EQ(r.nRetries, 5);
    EXPECT_EQ(r.nRuns, 3);
    ASSERT_TRUE(c.Add());
    EXPECT_EQ(seq.Cells(5, 2), "R5 + Ignore");

    // A file of 64 bytes (older writer): the trailing fields take their defaults.
    dir.write("Checks/Old.ckf", file("Manual").left(64));
    c.ChooseFile("Old");
    EXPECT_FALSE(c.IgnoreBlankSub);
    EXPECT_EQ(c.Runs, 1);
    EXPECT_FALSE(c.Retry);
    EXPECT_EQ(c.Retries, 1);

    c.ChooseFile("New");
    EXPECT_TRUE(c.Name.isEmpty() && c.Min.isEmpty() && c.SamplerPos.isEmpty());
    EXPECT_EQ(c.Action, "Abort");
}

TEST_F(CheckDialog, MissingOrImpossibleFieldsAreRefusedWithAMessage) {
    struct Case {
        const char* type;
        const char* name;
        const char* min;
        const char* max;
        const char* pos;
        QString message; // empty: accepted
    };
    const Case cases[] = {
        {"QC", "Q", "", "2", "5", "Please provide all the Check information"},
        {"QC", "Q", "1", "2", "", "Please provide all the Check information"},
        {"QC", "Q", "2", "1", "5", "The minimum (2) is greater than the maximum (1)."},
        {"Reslope", "3", "3.5", "2.5", "5", "The minimum (3.5) is greater than the maximum (2.5)."},
        {"QC", "Q", "1", "1", "5", ""},
        {"PR", "10", "4", "5", "101", "The maximum error (101 %) must not be over 100 %."},
        {"PR", "10", "4", "5", "100", ""},
        {"RPD", "D", "4", "5", "150", ""}, // an RPD over 100 % is possible
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.min + " " + k.max + " " + k.pos);
        dialogs.shown.clear();
        seq.setCells(4, 2, "");
        CheckDefinition c(k.type, target());
        c.Name = k.name;
        c.Min = k.min;
        c.Max = k.max;
        c.SamplerPos = k.pos;
        EXPECT_EQ(c.Add(), k.message.isEmpty());
        if (k.message.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty());
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, k.message);
        EXPECT_TRUE(seq.Cells(4, 2).isEmpty());
        dialogs.inputs.enqueue("file");
        EXPECT_FALSE(c.Save());
        EXPECT_FALSE(QFile::exists(dir.file("Checks/" + QString(k.name) + ".ckf")));
    }
}

TEST_F(CheckDialog, CheckNamesStayInsideChecksAndWithinTheLengthAllKeep) {
    auto save = [&](const QString& name) {
        dialogs.shown.clear();
        CheckDefinition c("QC", target());
        c.Name = name;
        c.Min = "1";
        c.Max = "2";
        c.SamplerPos = "5";
        return c.Save();
    };
    const QString twenty(20, 'n');
    ASSERT_TRUE(save(twenty));
    EXPECT_EQ(ReadCheckFile(dir.file("Checks/" + twenty + ".ckf")).def.QcName.str(), twenty);
    EXPECT_EQ(ReadCheckLibrary().last().FileName.str(), twenty);
    for (const QString& bad : {QString(21, 'n'), QString("..\\x"), QString("../x"), QString("a/b"), QString(".."),
                               QString("a..b"), QString("C:x")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(save(bad));
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.contains("cannot be a check name"));
    }
    EXPECT_EQ(QDir(dir.path() + "/Checks").entryList({"*.ckf"}, QDir::Files).size(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.ckf"}, QDir::Files).size(), 0);
    EXPECT_EQ(ReadCheckLibrary().size(), 1);

    // The file name of a PR check is asked for and meets the same rule.
    CheckDefinition pr("PR", target());
    pr.Name = "10";
    pr.Min = "4";
    pr.Max = "5";
    pr.SamplerPos = "15";
    dialogs.inputs.enqueue("..\\..\\evil");
    EXPECT_FALSE(pr.Save());
    EXPECT_FALSE(QFile::exists(dir.path() + "/../evil.ckf"));
}

TEST_F(CheckDialog, CancelRemovesANewRowButKeepsARowWithACheck) {
    CheckDefinition c("QC", target());
    c.Cancel();
    EXPECT_EQ(seq.Cells(3, 2), "Sample"); // row 3 moved up
    EXPECT_EQ(seq.Cells(4, 2), "S2");
    EXPECT_EQ(seq.Cells(0, 2), "2");
    EXPECT_EQ(seq.RowCount(), 6);
    EXPECT_TRUE(seq.Rows(5).mid(1).join("").isEmpty());
    EXPECT_EQ(seq.Cells(0, 5), "5");

    seq.setCells(3, 2, "QC");
    seq.setCells(4, 2, "QC1");
    CheckDefinition(QStringLiteral("QC"), target()).Cancel();
    EXPECT_EQ(seq.Cells(4, 2), "QC1");

    // The editor program never removes a row.
    seq.setCells(4, 2, "");
    CheckDialogTarget t = target();
    t.keepRowOnCancel = true;
    CheckDefinition(QStringLiteral("QC"), t).Cancel();
    EXPECT_EQ(seq.Cells(3, 2), "QC");
}

TEST_F(CheckDialog, KeysFollowTheFieldRules) {
    CheckDefinition qc("QC", target()), pr("PR", target());
    // Decimal rule: one separator.
    EXPECT_TRUE(qc.MinKey('5', "1").accept);
    EXPECT_TRUE(qc.MinKey('.', "1").accept);
    EXPECT_TRUE(qc.MinKey('.', "1.5").beep);
    EXPECT_TRUE(qc.MinKey('M', "").beep);
    EXPECT_TRUE(qc.NameKey('x', "").accept);
    EXPECT_TRUE(pr.NameKey('x', "").beep);
    // Position rule: "M" replaces the text, a digit replaces "M".
    EXPECT_EQ(qc.PosKey('m', "12").setText, QString("M"));
    EXPECT_TRUE(qc.PosKey('M', "M").beep);
    const CheckKey d = qc.PosKey('4', "M");
    EXPECT_TRUE(d.accept);
    EXPECT_EQ(d.setText, QString(""));
    EXPECT_EQ(pr.MinKey('M', "4").setText, QString("M"));
    // The error of PR and RPD: digits only.
    EXPECT_TRUE(pr.PosKey('M', "").beep);
    EXPECT_TRUE(pr.PosKey('.', "1").beep);
    EXPECT_TRUE(pr.PosKey('7', "1").accept);
}

TEST_F(CheckDialog, TheWindowAddsAndCancelsThroughItsLogic) {
    for (const char* type : {"QC", "Reslope", "RPD", "PR"}) {
        TfrmChecks dlg(type, target());
        dlg.resize(360, 10);
        grab(dlg, QStringLiteral("check_%1").arg(type));
        EXPECT_EQ(dlg.windowTitle(), "Check Information");
        EXPECT_EQ(dlg.ebxQcType->text(), type);
        EXPECT_EQ(dlg.lblPlusMinus->isVisibleTo(&dlg), QString(type) == "PR");
        EXPECT_EQ(dlg.cbxQCFileName->itemText(0), "New");
    }
    // Keys typed into the fields go through the rules.
    TfrmChecks typed("PR", target());
    auto type = [](QWidget* w, QChar c) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    };
    typed.ebxMin->setText("4");
    type(typed.ebxMin, 'm');
    EXPECT_EQ(typed.ebxMin->text(), "M");
    type(typed.ebxMin, '3');
    EXPECT_EQ(typed.ebxMin->text(), "3");
    type(typed.ebxCheckPos, 'x');
    EXPECT_EQ(typed.ebxCheckPos->text(), "10");
    EXPECT_EQ(typed.ebxName->maxLength(), 20);

    TfrmChecks dlg("QC", target());
    dlg.ebxName->setText("QCW");
    dlg.ebxMin->setText("1");
    dlg.ebxMax->setText("3");
    dlg.ebxCheckPos->setText("9");
    dlg.btnAdd->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(row(2), QStringList({"9", "1", "QC", "QCW", "Abort", "1", "3"}));

    seq.setCells(4, 2, "");
    TfrmChecks cancelled("QC", target());
    cancelled.btnCancel->click();
    EXPECT_EQ(seq.Cells(4, 2), "S2");
}

} // namespace
