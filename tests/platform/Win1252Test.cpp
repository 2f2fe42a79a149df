/*
 * Checks conversion between Windows-1252 bytes and Unicode text, both ways.
 */
#include "platform/Win1252.h"

#include <gtest/gtest.h>

TEST(Win1252, EveryByteRoundTrips) {
    QByteArray all;
    // Includes bytes Windows-1252 leaves unassigned, such as 0x81, which must survive too.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(tav::toWin1252(tav::fromWin1252(all)), all);
}

TEST(Win1252, KnownCharacters) {
    EXPECT_EQ(tav::toWin1252(QString::fromUtf8("µg/l")), QByteArray("\xB5g/l"));
    EXPECT_EQ(tav::fromWin1252(QByteArray("\x80\x99")), QString::fromUtf8("€™"));
    EXPECT_EQ(tav::toWin1252(QString::fromUtf8("a\u4e2db")), QByteArray("a?b"));
}
