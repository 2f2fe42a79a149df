/*
 * Checks reading version fields out of a program file, their display in the about box, and the
 * memory line and contact links that go with it. Test files are made by placing a VersionResource,
 * turned into bytes, between filler bytes; TVerInfoRes then has to find and decode it or throw an
 * exception with a fixed message. readProgramVersion and TAboutBox catch that failure and give its
 * message in place of a version. The running test program carries a resource of its own, which
 * serves as the normal case.
 */
#include "frame/About.h"
#include "frame/JLabelURL.h"
#include "frame/VerInfo.h"

#include "BuildVersion.h"
#include "common/TempDir.h"
#include "platform/Shell.h"

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tav;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

VersionResource sample() {
    VersionResource r;
    // The four parts of a version are packed two to a 32-bit number, the first in the upper 16
    // bits: 2 and 5, then 0 and 114, read back as 2.5.0.114.
    r.fileVersionMS = (2u << 16) | 5u;
    r.fileVersionLS = (0u << 16) | 114u;
    r.productVersionMS = (3u << 16) | 1u;
    r.productVersionLS = (7u << 16) | 0u;
    // The mask 0x3F covers the bits from 1 to 32, so 64 drops out: 75 & 0x3F = 11, which leaves 1,
    // 2 and 8 and thus three flag names.
    r.fileFlagsMask = 0x3F;
    r.fileFlags = 1 | 2 | 8 | 64; // 64 is not a valid flag
    r.fileOS = 262148;
    r.strings = {{"ProductName", "Tavorine"}, {"CompanyName", "Quellmark"}, {"PrivateInfo", "lab 4"}};
    return r;
}

// A program file: some bytes, then the resource, then more bytes.
QByteArray programWith(const VersionResource& r) { return QByteArray(300, 'x') + r.toBytes() + QByteArray(50, 'y'); }

// Gives the message of the exception, or a text that matches no expected message when nothing was
// thrown, so a failure that does not happen shows up in the comparison.
std::string messageOf(const QByteArray& bytes) {
    try {
        TVerInfoRes::fromBytes(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(VersionTest, ReadsFixedAndStringValuesOfAFile) {
    TempDir dir;
    // The resource starts 300 bytes into the file, so the reader cannot expect it at the
    // beginning.
    dir.write("Other", programWith(sample()));
    const TVerInfoRes r(dir.file("Other"));
    EXPECT_EQ(r.FileVersion(), "2.5.0.114");
    EXPECT_EQ(r.ProductVersion(), "3.1.7.0");
    EXPECT_EQ(r.FileOS(), "Designed for Win32 API, running on Windows/NT");
    EXPECT_EQ(r.FileFlags(), QStringList({"Pre-release", "Private build", "Debug"}));
    EXPECT_EQ(r.GetPreDefKeyString(TVerInfoType::viProductName), "Tavorine");
    EXPECT_EQ(r.GetPreDefKeyString(TVerInfoType::viCompanyName), "Quellmark");
    // An absent key gives an empty string and no exception.
    EXPECT_EQ(r.GetPreDefKeyString(TVerInfoType::viComments), "");
    EXPECT_EQ(r.GetUserDefKeyString("PrivateInfo"), "lab 4");
    EXPECT_EQ(r.GetUserDefKeyString("Missing"), "");
}

TEST(VersionTest, FailuresRaiseTheirMessages) {
    // The variants are copies of the good sample, each spoiled in one respect, so a message can be
    // traced to a single cause.
    VersionResource noLanguage = sample();
    noLanguage.translations.clear();
    VersionResource noFixed = sample();
    noFixed.hasFixed = false;
    VersionResource shortFixed = sample();
    shortFixed.fixedSize = 40;
    const QByteArray whole = programWith(sample());
    // Keeps 350 bytes: the filler, a 16-byte marker, a 4-byte size and 30 bytes of data, fewer
    // than the size announces.
    const QByteArray cut = whole.left(300 + 16 + 4 + 30); // marker and size, then the end of the file

    struct Case { const char* name; QByteArray bytes; const char* message; };
    // A marker followed by a zero size counts as no resource, while a resource that breaks off has
    // a message of its own. A fixed block that is too short is treated like a missing one.
    const Case cases[] = {
        {"no resource", QByteArray(1000, 'z'), "No Version Info Available."},
        {"empty resource", QByteArray(10, 'x') + VersionResource::marker() + QByteArray(4, '\0'),
         "No Version Info Available."},
        {"cut short", cut, "Cannot obtain version info."},
        {"no translation", programWith(noLanguage), "No language info."},
        {"no fixed block", programWith(noFixed), "No fixed file info"},
        {"short fixed block", programWith(shortFixed), "No fixed file info"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf(c.bytes), c.message) << c.name;

    TempDir dir;
    EXPECT_THROW(TVerInfoRes(dir.file("missing.exe")), ENoVerInfoError);
}

TEST(VersionTest, TargetSystemTexts) {
    struct Case { quint32 value; const char* text; };
    // The value is looked up as a whole and not bit by bit: 1 and 4 have texts, but 5 is Unknown.
    const Case cases[] = {{1, "Designed for 16-bit Windows"}, {4, "Designed for 32-bit Windows"},
                          {65537, "Designed for 16-bit Windows, running on MS-DOS"},
                          {196611, "Designed for 32-bit PM, running on 32-bit OS/2"},
                          {262144, "Designed for Windows NT"}, {0, "Unknown"}, {5, "Unknown"}};
    for (const Case& c : cases)
        EXPECT_EQ(TVerInfoRes::fileOSText(c.value), c.text) << c.value;
}

TEST(VersionTest, RunningProgramCarriesTheBuildVersion) {
    const TVerInfoRes r(QCoreApplication::applicationFilePath());
    const QString expected = QStringLiteral("%1.%2.%3.%4")
                                 .arg(TAV_VERSION_MAJOR).arg(TAV_VERSION_MINOR).arg(TAV_VERSION_PATCH)
                                 .arg(TAV_VERSION_BUILD);
    EXPECT_EQ(r.FileVersion(), expected);
    // In this program the product version and the file version are made from the same build
    // numbers.
    EXPECT_EQ(r.GetPreDefKeyString(TVerInfoType::viProductVersion), expected);
    EXPECT_EQ(r.GetPreDefKeyString(TVerInfoType::viProductName), QCoreApplication::applicationName());

    const ProgramVersion v = readProgramVersion();
    EXPECT_TRUE(v.error.isEmpty());
    EXPECT_EQ(v.fileVersion, expected);

    // A file without fields gives the message instead of stopping the caller.
    TempDir dir;
    dir.write("plain", "no resource here");
    const ProgramVersion missing = readProgramVersion(dir.file("plain"));
    EXPECT_EQ(missing.error, "No Version Info Available.");
    // The message also fills the version field, so a caller can display that field without testing
    // error first.
    EXPECT_EQ(missing.productVersion, "No Version Info Available.");
}

TEST(AboutBoxTest, MemoryLineFormat) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case { qint64 bytes; const QLocale* locale; const char* text; };
    // Bytes are divided by 1024 and rounded to one decimal: 12345678 / 1024 = 12056.326, shown as
    // 12,056.3. Whole results get no decimal, and the locale sets both separators.
    const Case cases[] = {
        {12345678, &english, "Memory used: 12,056.3 K"},
        {1024LL * 5000, &english, "Memory used: 5,000 K"},
        {1024LL * 999, &english, "Memory used: 999 K"},
        {1024LL * 1234567 + 512, &english, "Memory used: 1,234,567.5 K"},
        {12345678, &german, "Memory used: 12.056,3 K"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memoryUsedText(c.bytes, *c.locale), c.text) << c.bytes;
    const qint64 rss = processWorkingSetBytes();
    EXPECT_GT(rss, 1024 * 1024);
    // The size comes in whole units of 1024 bytes, hence no remainder.
    EXPECT_EQ(rss % 1024, 0);
}

TEST(AboutBoxTest, ShowsProductAndBuildVersion) {
    TAboutBox box;
    box.lblText->setText("Acquisition program");
    // Called by hand because the box is not shown in this test.
    box.fillLabels();
    ASSERT_NE(box.VerInfoRes(), nullptr);
    EXPECT_EQ(box.lblProductName->text(), "Product Name: " + QCoreApplication::applicationName());
    EXPECT_EQ(box.lblVersion->text(), "Version: " + box.VerInfoRes()->FileVersion());
    EXPECT_TRUE(box.lblVersion->text().contains(QRegularExpression(R"(^Version: \d+\.\d+\.\d+\.\d+$)")));

    // A program file without version fields: the box still opens and says so.
    TempDir dir;
    dir.write("plain", "no resource here");
    TAboutBox bare(nullptr, dir.file("plain"));
    bare.fillLabels();
    EXPECT_EQ(bare.VerInfoRes(), nullptr);
    EXPECT_EQ(bare.lblVersion->text(), "Version: No Version Info Available.");
}

// The maker's contact lines are link labels: a click opens the address through
// the shell's opener, which the test records in place of a browser.
TEST(AboutBoxTest, MakerLinesOpenTheirAddress) {
    QList<QUrl> opened;
    setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    // A failed ASSERT returns from the test at once; the destructor still removes the opener then,
    // before the list it refers to is destroyed.
    struct ResetOpener {
        ~ResetOpener() { setUrlOpener(nullptr); }
    } resetOpener;
    TAboutBox box;
    box.lblText->setText("Acquisition program");
    box.lblMemory->setText(memoryUsedText(processWorkingSetBytes()));
    box.show();
    // QMap sorts by caption, so the expected key order does not depend on the order of the child
    // widgets.
    QMap<QString, TJLabelURL*> links;
    for (TJLabelURL* l : box.findChildren<TJLabelURL*>())
        links.insert(l->text(), l);
    ASSERT_EQ(links.keys(), QStringList({"service@quellmark.com", "www.quellmark.com"}));
    // A wider label would make the blank space beside the text clickable; 2 pixels are allowed.
    for (TJLabelURL* l : links)
        EXPECT_LE(l->width(), l->sizeHint().width() + 2) << "only the text itself is the link";

    QCoreApplication::processEvents(); // the layout takes the names filled in on show
    const QString shots = QCoreApplication::applicationDirPath() + "/shots";
    QDir().mkpath(shots);
    EXPECT_TRUE(box.grab().save(shots + "/about_box.png"));

    struct Case { const char* caption; const char* url; };
    const Case cases[] = {
        {"www.quellmark.com", "http://www.quellmark.com"},
        {"service@quellmark.com", "mailto:service@quellmark.com"},
    };
    for (const Case& c : cases) {
        // Not null, since the captions were asserted above.
        TJLabelURL* l = links.value(c.caption);
        const QPointF at = l->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, l->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(l, &press);
        ASSERT_FALSE(opened.isEmpty()) << c.caption;
        // Taking the entry out empties the list again, so the check in the next round proves that
        // the new click opened something.
        EXPECT_EQ(opened.takeLast().toString(), c.url);
    }
}
