// The list of open files is written in UTF-8 (marked by its byte-order mark); a line
// an older program added in its own coding, or any line that is not valid UTF-8,
// goes back byte for byte at the next change of another line.
#include "analysis/results/OpenFileRegistry.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

using namespace tav;

namespace {

TEST(RegistryLines, LinesNotChangedStayByteForByteWhateverTheirCoding) {
    const struct {
        const char* what;
        QByteArray line;
    } cases[] = {
        {"a Windows-1252 letter", QByteArray("file2=C:\\Results\\R\xE9sultat.rsf")},
        {"a Windows-1252 sign of the 0x80 row", QByteArray("file2=C:\\Results\\\x80 5.rsf")},
        {"a lone continuation byte", QByteArray("file2=/data/Results/a\xA9" "b.rsf")},
        {"a sequence cut short", QByteArray("file2=/data/Results/a\xE2\x82.rsf")},
        {"an overlong slash", QByteArray("file2=/data/Results/a\xC0\xAF" "b.rsf")},
        {"a key of another coding", QByteArray("fil\xE9=/data/Results/x.rsf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QByteArray before = QByteArray("\xEF\xBB\xBF[Tavorine]\r\nfile1=/data/Results/one.rsf\r\n") + c.line +
                                  "\r\n[ActiveFiles]\r\nTavorine1=/data/Results/one.rsf\r\n";
        dir.write("Recentfiles.ini", before);
        const QString added = QStringLiteral("/data/Results/Gr\u00FCn \u03BB.rsf");
        OpenFileRegistry registry(dir.file("Recentfiles.ini"));
        registry.Update([&](IniFile& ini) {
            OpenFileRegistry::AddListed(ini, QStringLiteral("Tavorine"), added);
            ini.WriteString(kActiveFilesSection, QStringLiteral("Tavorine1"), added);
        });
        const QByteArray after = dir.read("Recentfiles.ini");
        const QByteArray addedUtf8 = added.toUtf8();
        EXPECT_EQ(after, QByteArray("\xEF\xBB\xBF[Tavorine]\r\nfile1=/data/Results/one.rsf\r\n") + c.line +
                             "\r\nfile3=" + addedUtf8 + "\r\n[ActiveFiles]\r\nTavorine1=" + addedUtf8 + "\r\n");
    }
}

} // namespace
