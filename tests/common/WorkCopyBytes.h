#pragma once
// A work copy as the programs write it: the current marker, the creator block,
// then whole rows. Fixtures that mean "the user's work copy" plant these: a start
// or a close makes a result file only from bytes that read as one.
#include "analysis/results/Bzip2File.h"
#include "records/ResultRecords.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include <QBuffer>
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace tav::test {

// rows whole rows, each of its own filling (so that rows can be told apart).
inline QByteArray WorkCopyBytes(int rows, char fill = 'a') {
    QByteArray b = CurrentVersionMarker(ctResult) + QByteArray(CreatorBlockSize, '\0');
    for (int i = 0; i < rows; ++i)
        b += QByteArray(TResPointRec::Size, char(fill + i % 26));
    return b;
}

// One whole row (or rows) whose first bytes are text: copies told apart by their text.
inline QByteArray WorkCopyWith(const QByteArray& text, int rows = 1) {
    QByteArray b = WorkCopyBytes(rows, '\0');
    const QByteArray t = text.left(qsizetype(std::min<qint64>(text.size(), qint64(rows) * TResPointRec::Size)));
    b.replace(ResultHeaderSize, t.size(), t);
    return b;
}

// The names of the whole records after the header, in order.
inline QStringList RecordNames(const QByteArray& work) {
    QStringList out;
    auto rec = std::make_unique<TResPointRec>();
    for (qint64 at = ResultHeaderSize; at + TResPointRec::Size <= work.size(); at += TResPointRec::Size) {
        rec->read(work.constData() + at);
        out << rec->rName.str();
    }
    return out;
}

// A result file's stream of plain bytes, as a save compresses it.
inline QByteArray Compressed(const QByteArray& plain) {
    QBuffer in, out;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    BzCompress(in, out);
    return out.data();
}

// `bzip2 -dc` of a result file, as a user reads it; empty on failure.
inline QByteArray ExpandedByBzip2(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("bzip2"), {QStringLiteral("-dc"), path});
    p.waitForFinished(120000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

} // namespace tav::test
