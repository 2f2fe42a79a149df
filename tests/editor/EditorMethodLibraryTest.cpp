// The editor on a data folder so deep that the method library's 127-byte field
// holds the same text for every method file: saving a second method keeps the
// entry of the first as it was and says why the second is left out.
#include "EditorFixture.h"

#include "records/VersionConvert.h"

using namespace tav;
using namespace tav::test;

namespace {

QString deepFolder(const TempDir& base) {
    const QString root = QDir(base.path()).canonicalPath();
    const qsizetype fill = 141 - (root.size() + 2 + QStringLiteral("Methods").size());
    return root + "/" + QString(std::max<qsizetype>(fill, 1), u'd');
}

// The scratch folder first, so the editor's folder can be made in it.
struct ScratchBase {
    TempDir base;
};

class EditorDeepLibrary : private ScratchBase, public EditorTest {
protected:
    EditorDeepLibrary() : EditorTest(true, deepFolder(base)) {}
};

// Entries as "title|model".
QString entries() {
    QStringList out;
    for (const TMthLibRec& r : TMethodFiles::ReadLibrary())
        out << r.Description.str() + "|" + QString::number(r.Instrument);
    return out.join(", ");
}

TEST_F(EditorDeepLibrary, ASecondMethodTheFieldCannotTellApartIsLeftOutWithTheReason) {
    ASSERT_GE(QFile::encodeName(file("Methods")).size(), 141);
    TfrmEditor& w = start();
    w.ShowPage(epMethod);
    w.Method().ebxMthTitle.text = "A's arsenic";
    dialogs.fileNames.enqueue(file("Methods/Arsenic in water.mef"));
    ASSERT_TRUE(w.SaveMethod(false)) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(entries(), QStringLiteral("A's arsenic|%1").arg(w.Method().cbxMthType.itemIndex));
    const QString first = entries();

    dialogs.shown.clear();
    w.Method().ebxMthTitle.text = "Selenium";
    dialogs.fileNames.enqueue(file("Methods/Selenium.mef"));
    w.SaveMethod(false);
    // Saved, but not in the library, and told why and what to do.
    EXPECT_TRUE(QFile::exists(file("Methods/Selenium.mef")));
    EXPECT_EQ(entries(), first);
    const QString told = dialogs.texts().join('\n');
    EXPECT_TRUE(told.contains("it is not in the method library") && told.contains("too deep for the method library") &&
                told.contains("shorter path"))
        << told.toStdString();
    // The first method's own save goes on updating its entry.
    dialogs.shown.clear();
    w.MethodFiles().LoadMethodFile(w.Method(), file("Methods/Arsenic in water.mef"), 0);
    w.Method().ebxMthTitle.text = "A's arsenic, new";
    ASSERT_TRUE(w.SaveMethod(true));
    EXPECT_EQ(entries(), QStringLiteral("A's arsenic, new|%1").arg(w.Method().cbxMthType.itemIndex))
        << dialogs.texts().join('\n').toStdString();
}

} // namespace
