// A data folder shared by A and B lies so deep that the method library's 127-byte
// field holds the same text for every method file of "Methods". A's entry opens
// A's file only; B's file, added after it, is refused at once with the reason; and
// with A's file gone, A's entry is refused, never taken for B's method.
#include "analysis/method/MethodFiles.h"
#include "common/TwoAccounts.h"
#include "platform/Globals.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "records/VersionConvert.h"
#include "review/dialogs/MethodSelection.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;

namespace {

QByteArray methodBytes(const QString& title, int type, double date) {
    TMethodCalRec rec;
    rec.mMethod.MthTitle = title;
    rec.mMethod.MthType = type;
    rec.mMethod.MthLastModified = date;
    return CurrentVersionMarker(ctMethod) + recordToBytes(rec);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The library's entries, "title|model" each.
QString entries() {
    QStringList out;
    for (const TMthLibRec& r : TMethodFiles::ReadLibrary())
        out << r.Description.str() + "|" + QString::number(r.Instrument);
    return out.join(", ");
}

TEST(MethodLibraryDeep, AnEntryOpensOnlyTheFileAddedUnderItAndASecondFileIsRefusedAtOnce) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    // "Methods" at a path of 141 bytes, shared as the data folder is.
    const qsizetype fill = 141 - (acc.data().size() + 2 + QStringLiteral("Methods").size());
    ASSERT_GT(fill, 10);
    const QString data = acc.data() + "/" + QString(fill, u'd');
    const QString methods = data + "/Methods";
    ASSERT_EQ(QFile::encodeName(methods).size(), 141);
    for (const QString& f : {data, methods}) {
        ASSERT_TRUE(QDir().mkpath(f));
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), ::geteuid(), acc.group()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 02775), 0);
    }
    const QString fileA = methods + "/Arsenic in water.mef", fileB = methods + "/Selenium.mef";
    const auto as = [&](uid_t who, const std::function<QString(ScriptedDialogs&)>& fn) {
        return acc.runAs(who, [&] {
            ::umask(002);
            TextTable::instance().setActiveLanguage(TextTable::English);
            AppDir() = data;
            QDir::setCurrent(data);
            ScriptedDialogs dialogs;
            return fn(dialogs);
        });
    };
    // A's method, entered by the start's library update.
    ASSERT_EQ(as(acc.a(), [&](ScriptedDialogs&) {
        if (!writeFile(fileA, methodBytes("A's arsenic", 1, 46000.25)))
            return QStringLiteral("no file");
        TMethodFiles::UpdateMthLibrary();
        return entries();
    }),
              "A's arsenic|1");
    // B adds a method of his own: refused at once, saying why and what to do; A's entry stays.
    const QString byB = as(acc.b(), [&](ScriptedDialogs& dialogs) {
        if (!writeFile(fileB, methodBytes("B's selenium", 1, 46001.5)))
            return QStringLiteral("no file");
        MethodSelection m(1);
        m.FillMethodList();
        dialogs.fileNames.enqueue(fileB);
        m.Add();
        return entries() + "\n" + dialogs.texts().join("\n");
    });
    EXPECT_TRUE(byB.startsWith("A's arsenic|1\n")) << byB.toStdString();
    EXPECT_TRUE(byB.contains("too deep for the method library") && byB.contains("shorter path")) << byB.toStdString();
    // A's entry opens A's file, though B's reads the same in the field.
    EXPECT_EQ(as(acc.a(), [&](ScriptedDialogs& dialogs) {
        MethodSelection m(1);
        m.FillMethodList();
        if (m.Items.size() != 1)
            return QStringLiteral("%1 items").arg(m.Items.size());
        m.ItemIndex = 0;
        return m.Ok() ? m.FileName : dialogs.texts().join("\n");
    }),
              fileA);
    // A's file gone: the entry is refused with the reason, and neither opens nor deletes B's.
    const QString gone = as(acc.a(), [&](ScriptedDialogs& dialogs) {
        if (!QFile::remove(fileA))
            return QStringLiteral("not removed");
        MethodSelection m(1);
        m.FillMethodList();
        m.ItemIndex = 0;
        const bool ok = m.Ok();
        QString out = (ok ? "opened " + m.FileName : QStringLiteral("refused")) + "\n" + dialogs.texts().join("\n");
        dialogs.answers.enqueue(MsgResult::Yes);
        m.ItemIndex = 0;
        m.Delete();
        return out;
    });
    EXPECT_TRUE(gone.startsWith("refused\n")) << gone.toStdString();
    EXPECT_TRUE(gone.contains("no longer in the folder") && gone.contains("Selenium.mef")) << gone.toStdString();
    EXPECT_TRUE(QFile::exists(fileB));
}

} // namespace
