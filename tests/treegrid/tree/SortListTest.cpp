/*
 * Checks the sorted object list, the sorted integer list, the tagged binary value stream and the
 * versioned blocks written on top of it. The list cases run one table over both list kinds, so
 * their searches must agree on the found flag and the index. The stream cases pin exact bytes for
 * the writer, then feed hand-made bytes to the reader, where a wrong tag and an impossible length
 * give different error texts. The block cases share one stream: a block with two integers in its
 * body, followed by an integer outside it.
 */
#include "treegrid/tree/SortList.h"
#include "treegrid/tree/ValueStream.h"
#include "treegrid/tree/WiseSave.h"
#include <QBuffer>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// Ordered by key; tag tells equal entries apart.
struct KeyObj : TSortableObject {
    KeyObj(int k, int t = 0) : key(k), tag(t) {}
    // The cast is unchecked, so a list under test must hold KeyObj entries and nothing else. The
    // tag takes no part: objects with keys 5 and 5 but tags 1 and 2 compare as 0.
    int Compare(const TSortableObject* o) const override {
        const int ok = static_cast<const KeyObj*>(o)->key;
        return key < ok ? -1 : (key > ok ? 1 : 0);
    }
    // A target that already exists is left as it is; a new object is made only for a null pointer,
    // and the caller then owns it.
    void Copy(TSortableObject*& o) const override {
        if (!o)
            o = new KeyObj(key, tag);
    }
    bool IsEqual(const TSortableObject* o) const override { return Compare(o) == 0; }
    int key, tag;
};

struct ObjList : TSortList {
    // The tests hand over objects made with new and never delete them, so the list has to let go
    // of its entries here.
    ~ObjList() override { ClearData(); }
    std::vector<int> keys() const {
        std::vector<int> v;
        for (int i = 0; i < Count(); ++i)
            v.push_back(static_cast<KeyObj*>(Items(i))->key);
        return v;
    }
};

// The bytes are taken while the writer is still alive, so the expected values hold only if the
// writer keeps nothing back until its destruction. The returned array shares or copies the data
// and outlives the buffer.
QByteArray bytesOf(const std::function<void(TValueWriter&)>& write) {
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TValueWriter w(&buf);
    write(w);
    return buf.data();
}

} // namespace

// On a miss the index is where the item would have to be inserted: in {1, 3, 3, 3, 7}, item 4
// gives 4, just before the 7, and item 8 gives 5, which equals the count. On a hit it is the first
// of the equal entries, 1 for item 3.
TEST(SortList, FindItemGivesFirstEntryNotLessThanItem) {
    struct Case {
        std::vector<int> list;
        int item;
        int index;
        bool found;
    } cases[] = {
        {{}, 5, 0, false},
        {{3}, 5, 1, false},
        {{3}, 1, 0, false},
        {{3}, 3, 0, true},
        {{1, 3, 3, 3, 7}, 3, 1, true},
        {{1, 3, 3, 3, 7}, 4, 4, false},
        {{1, 3, 3, 3, 7}, 8, 5, false},
        {{1, 3, 3, 3, 7}, 0, 0, false},
    };
    for (const Case& c : cases) {
        ObjList l;
        TIntSortList il;
        // Add puts entries in as they come, without sorting, so the lists in the table must
        // already be ascending for the search to work.
        for (int k : c.list) {
            l.Add(new KeyObj(k));
            il.Add(k);
        }
        KeyObj probe(c.item);
        // No case expects -9, so an index that a miss failed to set would show up.
        int index = -9, iindex = -9;
        EXPECT_EQ(l.FindItem(&probe, index), c.found);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(il.FindItem(c.item, iindex), c.found);
        EXPECT_EQ(iindex, c.index);
    }
}

TEST(SortList, EqualEntriesAndKeyedAdds) {
    ObjList l;
    l.SortAdd(new KeyObj(5, 1));
    l.SortAdd(new KeyObj(2, 1));
    EXPECT_EQ(l.SortAdd(new KeyObj(5, 2)), 1);   // before its equal
    EXPECT_EQ(static_cast<KeyObj*>(l.Items(1))->tag, 2);
    // The probe lives on the stack: the refused add must leave no pointer to it in the list.
    KeyObj dup(2);
    EXPECT_EQ(l.KeySortAddByCopy(&dup), -1);
    EXPECT_EQ(l.Count(), 3);
    // KeySortAdd takes the object itself, not a copy, so it is not deleted here. Among 2, 5, 5 the
    // key 3 belongs at index 1.
    auto* fresh = new KeyObj(3);
    EXPECT_EQ(l.KeySortAdd(fresh), 1);
    EXPECT_EQ(l.keys(), (std::vector<int>{2, 3, 5, 5}));
    // Resort puts equal entries in the reverse of their order.
    l.Resort();
    EXPECT_EQ(static_cast<KeyObj*>(l.Items(2))->tag, 1);
    EXPECT_EQ(static_cast<KeyObj*>(l.Items(3))->tag, 2);

    // With one entry equal to the first of the longer list, no entry decides the comparison, so
    // the shorter list counts as less.
    ObjList prefix;
    prefix.AddByCopy(l.Items(0));
    EXPECT_LT(prefix.Compare(&l), 0);
    EXPECT_GT(l.Compare(&prefix), 0);
    // Copy makes the list because the pointer is null. ObjList does not override Copy, so its
    // destructor cannot be relied on to clear the result; ClearData has to come before the delete.
    TSortList* copy = nullptr;
    l.Copy(copy);
    EXPECT_TRUE(copy->IsEqual(&l));
    copy->ClearData();
    delete copy;
}

TEST(SortList, AbstractOperationsAndIndexErrors) {
    // The base class can be created because its operations are not pure virtual; calling one that
    // was not redefined fails at run time instead.
    TSortableObject o;
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { o.Compare(&o); }, "Not redefined TSortableObject.Compare"},
        {[&] { TSortableObject* p = nullptr; o.Copy(p); }, "Not redefined TSortableObject.Copy"},
        {[&] { o.IsEqual(&o); }, "Not redefined TSortableObject.IsEqual"},
        {[&] { TSortList l; l.CreateItem(); }, "Not redefined TSortList.CreateItem"},
        {[&] { TIntSortList l; l.Add(1); l.Items(5); }, "List index out of bounds (5)"},
        {[&] { TIntSortList l; l.SetByIndex(-1, 0); }, "List index out of bounds (-1)"},
        {[&] { TSortList l; l.Items(0); }, "List index out of bounds (0)"},
    };
    for (const Case& c : cases) {
        // Caught by hand because the message text matters here as well as the throw.
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(IntSortList, OrderCompareAndRemove) {
    TIntSortList a;
    for (int v : {5, -3, 9, 5})
        a.SortAdd(v);
    EXPECT_EQ(a.Values(), (std::vector<std::int32_t>{-3, 5, 5, 9}));
    EXPECT_EQ(a.KeySortAdd(9), -1);
    // Remove gives the index of the entry taken out, here the first 5 in {-3, 5, 5, 9}, and drops
    // just one of the two. A missing value gives -1.
    EXPECT_EQ(a.Remove(5), 1);
    EXPECT_EQ(a.Remove(42), -1);
    TIntSortList b;
    a.Copy(b);
    EXPECT_TRUE(b.IsEqual(a));
    // {-3, 4, 9} against {-3, 5, 9}: the first differing entry decides, so b is less.
    b.SetByIndex(1, 4);
    EXPECT_EQ(b.Compare(a), -1);
    b.Delete(2);
    EXPECT_LT(b.Compare(a), 0);
}

TEST(IntSortList, SaveRestoreAndBoundedCounts) {
    TIntSortList a;
    a.Add(7);
    a.Add(-1);
    const QByteArray saved = bytesOf([&](TValueWriter& w) { a.Save(w); });
    // The count is a tagged integer, 02 02, while the entries follow as bare 32-bit values, low
    // byte first, with no tags: 7 is 07000000 and -1 is ffffffff.
    EXPECT_EQ(saved, QByteArray::fromHex("0202" "07000000" "ffffffff"));
    QBuffer in;
    in.setData(saved);
    in.open(QIODevice::ReadOnly);
    TValueReader r(&in);
    TIntSortList b;
    b.Restore(r);
    EXPECT_TRUE(b.IsEqual(a));

    // A count that the stream cannot hold is refused before any allocation.
    struct Case {
        // In table order: a count of 2147483647 with four bytes behind it, a count of -2, a count
        // of 3 that needs twelve bytes but finds eight, and a tag that is no integer tag.
        QByteArray bytes;
        const char* text;
    } bad[] = {
        {QByteArray::fromHex("04ffffff7f" "01000000"), "Stream read error"},
        {QByteArray::fromHex("02fe"), "Invalid property value"},
        {QByteArray::fromHex("0203" "0100000002000000"), "Stream read error"},
        {QByteArray::fromHex("0802"), "Invalid property value"},
    };
    for (const Case& c : bad) {
        QBuffer buf;
        buf.setData(c.bytes);
        buf.open(QIODevice::ReadOnly);
        TValueReader rr(&buf);
        TIntSortList l;
        // One entry is put in first, so a Restore that cleared the list before checking the count
        // would be noticed.
        l.Add(1);
        try {
            l.Restore(rr);
            ADD_FAILURE() << c.bytes.toHex().constData();
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(l.Count(), 1);   // untouched
    }
}

TEST(ValueStream, EncodingBytes) {
    struct Case {
        std::function<void(TValueWriter&)> write;
        // Integers take the narrowest of one, two or four bytes: 127 fits in one, 200 needs two.
        // For non-ASCII text the two-byte form is used unless UTF-8 is shorter: e-acute plus a is
        // 3 bytes against 4, so tag 14, while e-acute alone is 2 against 2, so tag 12. A null hex
        // marks the long string, checked by head and size.
        const char* hex;
    } cases[] = {
        {[](TValueWriter& w) { w.WriteInteger(200); }, "03c800"},
        {[](TValueWriter& w) { w.WriteInteger(-5); }, "02fb"},
        {[](TValueWriter& w) { w.WriteInteger(127); }, "027f"},
        {[](TValueWriter& w) { w.WriteInteger(-129); }, "037fff"},
        {[](TValueWriter& w) { w.WriteInteger(70000); }, "0470110100"},
        {[](TValueWriter& w) { w.WriteBoolean(false); w.WriteBoolean(true); }, "0809"},
        {[](TValueWriter& w) { w.WriteListBegin(); w.WriteListEnd(); }, "0100"},
        {[](TValueWriter& w) { w.WriteString("abc"); }, "0603616263"},
        {[](TValueWriter& w) { w.WriteString(QString(300, 'a')); }, nullptr},
        {[](TValueWriter& w) { w.WriteString(QString::fromUtf8("\xc3\xa9" "a")); }, "1403000000c3a961"},
        {[](TValueWriter& w) { w.WriteString(QString::fromUtf8("\xc3\xa9")); }, "1201000000e900"},
        {[](TValueWriter& w) { w.WriteString(QString::fromUtf8("\xe2\x82\xac")); }, "1201000000ac20"},
        {[](TValueWriter& w) { w.WriteString(QString()); }, "1200000000"},
    };
    for (const Case& c : cases) {
        const QByteArray got = bytesOf(c.write);
        if (c.hex) {
            EXPECT_EQ(got.toHex(), QByteArray(c.hex));
        } else {
            // 300 is 0x012c, too long for a one-byte length, so the tag changes to 0c and the
            // length takes four bytes.
            EXPECT_EQ(got.left(5).toHex(), QByteArray("0c2c010000"));
            EXPECT_EQ(got.size(), 5 + 300);
        }
    }
}

TEST(ValueStream, ReaderAcceptsEveryTagOfAKindAndBoundsLengths) {
    struct Good {
        const char* hex;
        std::int32_t integer;
        QString text;
        bool isString;
    } good[] = {
        {"0205", 5, {}, false},
        {"030500", 5, {}, false},
        {"0405000000", 5, {}, false},
        {"06026869", 0, "hi", true},
        {"0c020000006869", 0, "hi", true},
        {"120200000068006900", 0, "hi", true},
        {"14020000006869", 0, "hi", true},
        {"0601e9", 0, QString::fromUtf8("\xc3\xa9"), true},   // byte strings are 8-bit texts
    };
    for (const Good& g : good) {
        QBuffer buf;
        buf.setData(QByteArray::fromHex(g.hex));
        buf.open(QIODevice::ReadOnly);
        TValueReader r(&buf);
        if (g.isString)
            EXPECT_EQ(r.ReadString(), g.text) << g.hex;
        else
            EXPECT_EQ(r.ReadInteger(), g.integer) << g.hex;
        // Nothing may be left over: the reader has to use up exactly the tag, the length and the
        // payload.
        EXPECT_EQ(r.Remaining(), 0);
    }
    struct Bad {
        // Lengths are checked against what the stream still holds: 0c announces 16 bytes with 3
        // present, 12 announces 2147483647 two-byte units, whose byte size does not fit in 32
        // bits, and 14 carries ffffffff, which is -1 when read as signed.
        const char* hex;
        bool readString;
        const char* text;
    } bad[] = {
        {"0603616263", false, "Invalid property value"},
        {"0205", true, "Invalid property value"},
        {"0c10000000616263", true, "Stream read error"},
        {"12ffffff7f6100", true, "Stream read error"},
        {"14ffffffff", true, "Stream read error"},
        {"0401", false, "Stream read error"},
        {"", false, "Stream read error"},
    };
    for (const Bad& b : bad) {
        QBuffer buf;
        buf.setData(QByteArray::fromHex(b.hex));
        buf.open(QIODevice::ReadOnly);
        TValueReader r(&buf);
        try {
            if (b.readString)
                r.ReadString();
            else
                r.ReadInteger();
            ADD_FAILURE() << b.hex;
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), b.text) << b.hex;
        }
    }
}

namespace {

QBuffer* blockStream(QBuffer& buf) {
    buf.open(QIODevice::ReadWrite);
    TWiseSaver s(&buf);
    // StopSaving has to follow the body, since the size in the header counts the bytes written in
    // between: 2 for the 7 and 3 for the 300, so 5.
    s.StartSaving("AB", 2);
    s.Writer->WriteInteger(7);
    s.Writer->WriteInteger(300);
    s.StopSaving();
    TValueWriter(&buf).WriteInteger(99);   // what follows the block
    buf.seek(0);
    return &buf;
}

} // namespace

TEST(WiseSave, BlockLayoutBytes) {
    QBuffer buf;
    blockStream(buf);
    // Name in bytes 0 to 3, version in 4 and 5, a bare 32-bit size in 6 to 9, body in 10 to 14,
    // and the foreign 99 in 15 and 16.
    EXPECT_EQ(buf.data().toHex(), QByteArray("060241420202" "05000000" "0207" "032c01" "0263"));
}

TEST(WiseSave, RestoringByVersion) {
    struct Case {
        int expected;
        bool converted;
        bool changed;
        const char* change;
    } cases[] = {
        {2, true, false, nullptr},
        {3, true, true, "AB converted as possible"},
        {1, false, true, "AB restored to default"},
    };
    for (const Case& c : cases) {
        QBuffer buf;
        blockStream(buf);
        TWiseRestorer r(&buf);
        // The result is the version stored in the block, whatever version the caller expects.
        EXPECT_EQ(r.StartRestoring("AB", c.expected), 2);
        EXPECT_EQ(r.DataSize, 5);
        EXPECT_EQ(r.VersionIsChanged, c.changed);
        EXPECT_EQ(r.Reader->ReadInteger(), 7);   // only part of the body is read
        r.StopRestoring(c.converted);
        EXPECT_EQ(r.HasChanges(), c.changed);
        if (c.changed) {
            EXPECT_EQ(r.Changes, QStringList{c.change});
            EXPECT_EQ(buf.pos(), r.LastPos + r.DataSize);   // end of the block
        } else {
            // With equal versions StopRestoring does not skip the unread rest, so a caller must
            // read the whole body to reach what follows the block.
            EXPECT_EQ(buf.pos(), r.LastPos + 2);            // where the body reading stopped
        }
    }
}

TEST(WiseSave, MissingOrDamagedBlocks) {
    QBuffer buf;
    blockStream(buf);
    TWiseRestorer r(&buf);
    // A block that is not there is no error: the result is -1 and the position goes back, so the
    // caller can try another name.
    EXPECT_EQ(r.StartRestoring("XY", 2), -1);
    EXPECT_EQ(buf.pos(), 0);
    buf.seek(buf.size());
    EXPECT_EQ(r.StartRestoring("AB", 2), -1);
    EXPECT_EQ(buf.pos(), buf.size());
    buf.seek(buf.size() - 2);   // an integer, not a name
    EXPECT_EQ(r.StartRestoring("AB", 2), -1);
    EXPECT_EQ(buf.pos(), buf.size() - 2);

    // A size field pointing past the stream, and a body read past its block.
    QByteArray data = buf.data();
    // Byte 6 is the low byte of the size, so 5 becomes 80 while 7 bytes remain after the header.
    data[6] = char(0x50);
    QBuffer bad;
    bad.setData(data);
    bad.open(QIODevice::ReadOnly);
    TWiseRestorer rb(&bad);
    EXPECT_THROW(rb.StartRestoring("AB", 2), EReadError);
    EXPECT_EQ(bad.pos(), 0);

    QBuffer ok;
    blockStream(ok);
    TWiseRestorer ro(&ok);
    ASSERT_EQ(ro.StartRestoring("AB", 2), 2);
    // These two reads use up the 5 bytes of the body, 2 and then 3.
    ro.Reader->ReadInteger();
    ro.Reader->ReadInteger();
    EXPECT_THROW(ro.Reader->ReadInteger(), EReadError);   // the 99 after the block stays out of reach
}
