/*
 * Brings method, result and sequence files of older layouts up to the current one. The first 11
 * bytes either announce a version or already belong to the first record of the oldest, unmarked
 * layout. ConvertToCurrentVersion checks them and hands an older file to DoConvert, which picks a
 * row of the sourceVersions table, decodes each old record, fills the fields it lacked with
 * defaults and writes the result to a new file that replaces the old one only at the end. The
 * OlderResult functions use the same table to size up old result files without converting them.
 */
#include "records/VersionConvert.h"

#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/TextTable.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <memory>

namespace tav {

QString CurrentVersionText(int convertType) {
    switch (convertType) {
    case ctMethod: return MethodFileVersion;
    case ctResult: return ResultFileVersion;
    case ctSequence: return SequenceFileVersion;
    }
    throw RecordError(QStringLiteral("Unknown file kind %1.").arg(convertType));
}

// Builds a length byte, up to 10 characters and zero filling, 11 bytes in total: "Version3" gives
// the byte 8, eight letters and two zeros. Longer text is cut so that the length byte and the
// fixed size stay true.
QByteArray MakeVersionMarker(const QString& text) {
    QByteArray m(MarkerSize, '\0');
    const QByteArray t = toWin1252(text).left(MarkerSize - 1);
    m[0] = static_cast<char>(t.size());
    std::memcpy(m.data() + 1, t.constData(), static_cast<size_t>(t.size()));
    return m;
}

namespace {

// The text the first byte announces (at most 10 characters) of an 11-byte header.
QString announcedText(const QByteArray& head) {
    // The cast to unsigned matters where char is signed: a first byte of 200 would otherwise be a
    // negative length. It is then limited to 10, so the text never runs past the 11 bytes. The
    // caller must pass a full-length header, as zeroFilledHead makes.
    const int len = std::min(static_cast<int>(static_cast<unsigned char>(head[0])), MarkerSize - 1);
    return fromWin1252(head.constData() + 1, len);
}

// Pads a short file's first bytes to 11, so that the length byte and text can be read without a
// size check. An empty file gives 11 zeros, which reads as no marker.
QByteArray zeroFilledHead(const QByteArray& firstBytes) {
    QByteArray head = firstBytes.left(MarkerSize);
    head.append(QByteArray(MarkerSize - head.size(), '\0'));
    return head;
}

QString tableText(const char* key) { return TextTable::instance().text(QString::fromLatin1(key)); }

} // namespace

VersionCheck CheckVersionMarker(const QByteArray& firstBytes, int convertType) {
    const QByteArray head = zeroFilledHead(firstBytes);
    VersionCheck c;
    // A zero length byte announces nothing, so fromVer stays empty.
    if (head[0] == 0)
        return c;
    c.fromVer = announcedText(head);
    // The length byte is tested as well as the text, because announcedText has already cut a
    // length above 10 and such a header must not pass as current.
    c.current = static_cast<unsigned char>(head[0]) <= MarkerSize - 1 && c.fromVer == CurrentVersionText(convertType);
    // A current file reports no old version; text left in fromVer is therefore an older marker, an
    // unknown one, or the first bytes of an unmarked record read as text.
    if (c.current)
        c.fromVer.clear();
    return c;
}

// ---- Record conversions ------------------------------------------------------------

namespace {

// Values for the fields that a Ver0 record does not have; the later layouts bring their own.
void setVer1Defaults(TMethodRec& m) {
    m.MthAllowNegRes = false;
    m.MthBlankSub = false;
    m.MthWarmupPeriod = 1;
    m.MthIdleActive = false;
    m.MthIdlePeriod = 6;
    m.MthIdlePump1 = false;
    m.MthIdlePump2 = false;
    m.MthIdleGas1 = false;
    m.MthIdleGas2 = false;
    m.MthIdleGas3 = false;
    m.MthIdleLamp = false;
    m.MthOvrAction = 0;
    m.MthOvrPos = 1;
    m.MthOvrRep = 1;
    m.MthOvrPkHt = 1.0f;
}

// Fields missing from Ver0 and Ver1 records, so both of those conversions call this.
void setVer2Defaults(TMethodRec& m) {
    m.MthAutodilute = false;
    m.MthExtrapolationPer100 = 20;
    m.MthKvrUseasTv = false;
}

// Covers the part of the period block that Ver3 already stores; the conversions from Ver0, Ver1
// and Ver2 need it.
void setOrlakDefaults(TOrlakPeriod_Ver0& o) {
    o.pDelay = 10;
    o.pVaporisation = 5;
    o.pFlush = 45;
    o.pDesorb = 15;
    o.pCool = 60;
    o.InjectionCount = 1;
}

// The two periods that even Ver3 lacks. Each conversion up to Ver3 calls this, while Ver4 copies
// its stored values.
void setInjectDefaults(TOrlakPeriod& o) {
    o.pInject = 45;
    o.pReload = 35;
}

} // namespace

TMethodRec ConvertMthRecVer0(const TMethodRec_Ver0& old) {
    TMethodRec m;
    // Assigning through the base reference copies just the part both layouts share; the default
    // setters then fill the rest. A field added to TMethodRec later needs a default in each of
    // these conversions.
    static_cast<TMethodRec_Ver0&>(m) = old;
    setVer1Defaults(m);
    setVer2Defaults(m);
    setOrlakDefaults(m.MthOrlakTime);
    setInjectDefaults(m.MthOrlakTime);
    m.MthTimeRPE = 0;
    return m;
}

TMethodRec ConvertMthRecVer1(const TMethodRec_Ver1& old) {
    TMethodRec m;
    static_cast<TMethodRec_Ver1&>(m) = old;
    setVer2Defaults(m);
    setOrlakDefaults(m.MthOrlakTime);
    setInjectDefaults(m.MthOrlakTime);
    m.MthTimeRPE = 0;
    return m;
}

TMethodRec ConvertMthRecVer2(const TMethodRec_Ver2& old) {
    TMethodRec m;
    static_cast<TMethodRec_Ver2&>(m) = old;
    setOrlakDefaults(m.MthOrlakTime);
    setInjectDefaults(m.MthOrlakTime);
    m.MthTimeRPE = 0;
    return m;
}

TMethodRec ConvertMthRecVer3(const TMethodRec_Ver3& old) {
    TMethodRec m;
    // Copies the Ver2 part of the record only. The period block has a shorter type in Ver3, so the
    // next line copies its stored fields separately and setInjectDefaults adds the two it lacks.
    static_cast<TMethodRec_Ver2&>(m) = old;
    static_cast<TOrlakPeriod_Ver0&>(m.MthOrlakTime) = old.MthOrlakTime;
    setInjectDefaults(m.MthOrlakTime);
    m.MthTimeRPE = 0;
    return m;
}

TMethodRec ConvertMthRecVer4(const TMethodRec_Ver4& old) {
    TMethodRec m;
    // Ver4 already holds the complete period block, so MthTimeRPE is the one field left to set.
    static_cast<TMethodRec_Ver4&>(m) = old;
    m.MthTimeRPE = 0;
    return m;
}

TCalibrationRec ConvertCalRecVer0(const TCalibrationRec_Ver0& old) {
    TCalibrationRec c;
    // Copied field by field, since the current record has room for one more point than the old
    // one.
    c.NumPoints = old.NumPoints;
    c.FitType = old.FitType;
    c.CalUnit = old.CalUnit;
    c.MeasuredBy = old.MeasuredBy;
    // Every stored point is copied; point 11 stays empty.
    for (size_t i = 0; i < old.CalPoints.size(); ++i)
        c.CalPoints[i] = old.CalPoints[i];
    return c;
}

// ---- File conversion -------------------------------------------------------------

namespace {

// How to read one stored version and turn its records into current ones.
struct SourceVersion {
    // Compared with the announced text as a whole; the row with an empty marker is never matched
    // by text, only chosen as a fallback.
    QString marker;     // empty: the unmarked first version
    int recSize = 0;
    int headerSize = 0; // bytes before the first record
    bool keepCreator = false; // result files "Version7" and "Version8"
    // Decodes one old record (raises on a broken one) and encodes the current record.
    std::function<void(const char* in, char* out)> convert;
    // Extra check of an unmarked file's records: is this our layout at all?
    std::function<bool(const char* in)> plausible;
};

// ConvertMthCalRec is picked by the type of the old record. If read raises, nothing has been
// written to out, which must have room for a full current record.
template <class Old>
void convertMethodFileRec(const char* in, char* out) {
    auto o = std::make_unique<Old>();
    o->read(in);
    ConvertMthCalRec(*o).write(out);
}

template <class Old>
void convertSequenceRec(const char* in, char* out) {
    Old o;
    o.read(in);
    ConvertSeqRec(o).write(out);
}

// V names the record layout, not the file's marker: "Version6" and "Version7" files both use
// layout 6 and differ only in their header.
template <int V>
void convertResultRec(const char* in, char* out) {
    auto o = std::make_unique<TResPointRecT<V>>();
    auto n = std::make_unique<TResPointRec>();
    o->read(in);
    ConvertResRec(*o, *n);
    n->write(out);
}

// Turns a RecordError from decoding into false, so that a layout can be tried out; other
// exceptions still pass through.
template <class R>
bool decodes(const char* in) {
    try {
        auto r = std::make_unique<R>();
        r->read(in);
        return true;
    } catch (const RecordError&) {
        return false;
    }
}

// The oldest method file starts with the calibration's point count (0..10).
bool plausibleMethodVer0(const char* in) {
    if (!decodes<TMethodCalRec_Ver0>(in))
        return false;
    auto r = std::make_unique<TMethodCalRec_Ver0>();
    r->read(in);
    const auto& c = r->mCalPoints;
    // Besides decoding, the numbers must be usable: fit types 0 to 6 and units 0 to 14 are the
    // index ranges of FitTypeNames and CalUnits. Data of another kind rarely meets all these
    // limits at once.
    return c.NumPoints >= 0 && c.NumPoints <= TCalibrationRec_Ver0::MaxPoints && c.FitType >= 0 && c.FitType <= 6 &&
           c.CalUnit >= 0 && c.CalUnit <= 14;
}

// The oldest sequence file starts with the length of the first position text.
bool plausibleSequenceVer1(const char* in) {
    if (!decodes<TSequenceRec_Ver1>(in))
        return false;
    TSequenceRec_Ver1 r;
    r.read(in);
    return r.NumRuns >= 0;
}

bool plausibleResultVer0(const char* in) {
    if (!decodes<TResPointRec_Ver0>(in))
        return false;
    auto r = std::make_unique<TResPointRec_Ver0>();
    r->read(in);
    // Both counts must fit the arrays they describe, which random bytes seldom do.
    return r->rNumRawData >= 0 && r->rNumRawData <= MaxRawData && r->rCalPoints.NumPoints >= 0 &&
           r->rCalPoints.NumPoints <= TCalibrationRec_Ver0::MaxPoints;
}

// The unmarked version must stay first in each list, because DoConvert falls back to front(). It
// alone has a plausibility check, since no marker vouches for its layout. A new file version needs
// a row here for the version it replaces.
std::vector<SourceVersion> sourceVersions(int convertType) {
    const auto v = [](int n) { return QStringLiteral("Version%1").arg(n); };
    switch (convertType) {
    case ctMethod:
        return {
            {QString(), TMethodCalRec_Ver0::Size, 0, false, convertMethodFileRec<TMethodCalRec_Ver0>, plausibleMethodVer0},
            {v(1), TMethodCalRec_Ver1::Size, MarkerSize, false, convertMethodFileRec<TMethodCalRec_Ver1>, {}},
            {v(2), TMethodCalRec_Ver2::Size, MarkerSize, false, convertMethodFileRec<TMethodCalRec_Ver2>, {}},
            {v(3), TMethodCalRec_Ver3::Size, MarkerSize, false, convertMethodFileRec<TMethodCalRec_Ver3>, {}},
            {v(4), TMethodCalRec_Ver4::Size, MarkerSize, false, convertMethodFileRec<TMethodCalRec_Ver4>, {}},
            {v(5), TMethodCalRec_Ver5::Size, MarkerSize, false, convertMethodFileRec<TMethodCalRec_Ver5>, {}},
        };
    case ctResult:
        // Up to "Version6" records start after the 11-byte marker; from "Version7" on a 21-byte
        // creator block follows it, so they start at byte 32.
        return {
            {QString(), TResPointRec_Ver0::Size, 0, false, convertResultRec<0>, plausibleResultVer0},
            {v(1), TResPointRec_Ver1::Size, MarkerSize, false, convertResultRec<1>, {}},
            {v(2), TResPointRec_Ver2::Size, MarkerSize, false, convertResultRec<2>, {}},
            {v(3), TResPointRec_Ver3::Size, MarkerSize, false, convertResultRec<3>, {}},
            {v(4), TResPointRec_Ver4::Size, MarkerSize, false, convertResultRec<4>, {}},
            {v(5), TResPointRec_Ver5::Size, MarkerSize, false, convertResultRec<5>, {}},
            {v(6), TResPointRec_Ver6::Size, MarkerSize, false, convertResultRec<6>, {}},
            {v(7), TResPointRec_Ver6::Size, ResultHeaderSize, true, convertResultRec<6>, {}},
            {v(8), TResPointRec_Ver8::Size, ResultHeaderSize, true, convertResultRec<8>, {}},
        };
    case ctSequence:
        // The list goes from the unmarked layout straight to "Version2"; no sequence layout is
        // listed under "Version1".
        return {
            {QString(), TSequenceRec_Ver1::Size, 0, false, convertSequenceRec<TSequenceRec_Ver1>, plausibleSequenceVer1},
            {v(2), TSequenceRec_Ver2::Size, MarkerSize, false, convertSequenceRec<TSequenceRec_Ver2>, {}},
        };
    }
    throw RecordError(QStringLiteral("Unknown file kind %1.").arg(convertType));
}

int currentRecSize(int convertType) {
    switch (convertType) {
    case ctMethod: return TMethodCalRec::Size;
    case ctResult: return TResPointRec::Size;
    // Sequence files take the default branch; DoConvert has already had unknown kinds rejected by
    // sourceVersions.
    default: return TSequenceRec::Size;
    }
}

// Marked noreturn because callers rely on it: after a refusal nothing further in DoConvert runs.
// The message shows the file name without its folder.
[[noreturn]] void refuse(const QString& fileName, const QString& why) {
    throw RecordError(QStringLiteral("%1: %2\n%3").arg(tableText("strcMessage49"), QFileInfo(fileName).fileName(), why));
}

bool allZero(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

void DoConvert(const QString& fileName, int convertType, const QString& fromVer) {
    Q_UNUSED(fromVer); // the file's own marker decides; see the header
    // The table must outlive src, which points into it. An unknown kind raises here, before a file
    // is opened.
    const std::vector<SourceVersion> versions = sourceVersions(convertType);

    OwnFile in(fileName);
    if (!OpenOwnRecordFile(in, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, in.errorString()));
    const qint64 size = in.size();
    const QByteArray head = zeroFilledHead(in.read(MarkerSize));

    const VersionCheck check = CheckVersionMarker(head, convertType);
    if (check.current)
        return;

    // A known older marker, else the unmarked first version when the layout fits.
    const SourceVersion* src = nullptr;
    // The length alone proves nothing: an unmarked method file with 5 calibration points also
    // starts with a 5. Only a text equal to a listed marker selects a version.
    if (head[0] != 0 && static_cast<unsigned char>(head[0]) <= MarkerSize - 1) {
        for (const auto& v : versions)
            if (!v.marker.isEmpty() && v.marker == check.fromVer)
                src = &v;
    }
    bool unmarked = false;
    // Why a file without a known marker is not taken for the oldest version.
    const auto notOldest = [&](const QString& detail) {
        // A text starting with "Version" points to a marker not in the table, so the message names
        // that version instead of complaining about the layout. Both branches raise, so the lambda
        // never returns.
        if (check.fromVer.startsWith(QStringLiteral("Version")))
            refuse(fileName, QStringLiteral("Unknown version \"%1\".").arg(check.fromVer));
        refuse(fileName, detail);
    };
    if (!src) {
        const SourceVersion& first = versions.front();
        // Without a header the size must be a multiple of the record size: for sequences, 148
        // bytes are two 74-byte records, while 150 bytes are refused. The contents are checked
        // record by record further down.
        if (size % first.recSize != 0)
            notOldest(QStringLiteral("The file has no known version marker and does not hold whole records "
                                     "of the oldest layout."));
        src = &first;
        unmarked = true;
    }
    // Must come before the subtractions below, which would go negative; a "Version7" result file,
    // for example, needs at least 32 bytes.
    if (size < src->headerSize)
        refuse(fileName, QStringLiteral("The file is shorter than its header."));
    // A marked file must hold whole records of its version: a file of another kind
    // (a sequence "Version2" read as a method file) or a cut one is not rewritten.
    if (!unmarked && (size - src->headerSize) % src->recSize != 0)
        refuse(fileName, QStringLiteral("The file does not hold whole records of the layout \"%1\" announces.")
                             .arg(src->marker));

    // Only whole records after the header are converted.
    const qint64 count = (size - src->headerSize) / src->recSize;
    const int outSize = currentRecSize(convertType);

    OwnSaveFile out(fileName);
    if (!OpenOwnRecordFile(out, QIODevice::WriteOnly))
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(out.fileName(), out.errorString()));
    // A short write raises at once, before commit, so an incomplete new file does not replace the
    // old one.
    const auto put = [&](const char* data, qint64 n) {
        if (out.write(data, n) != n)
            throw RecordError(QStringLiteral("%1: %2").arg(tableText("strcMessage48"), out.errorString()));
    };
    put(CurrentVersionMarker(convertType).constData(), MarkerSize);
    if (convertType == ctResult) {
        // Result files always get a creator block, as their current header is 32 bytes long. It
        // stays all zero unless the old file has one to carry over.
        QByteArray creator(CreatorBlockSize, '\0');
        if (src->keepCreator) {
            in.seek(MarkerSize);
            creator = in.read(CreatorBlockSize);
            if (creator.size() != CreatorBlockSize)
                refuse(fileName, QStringLiteral("The file is shorter than its header."));
        }
        put(creator.constData(), CreatorBlockSize);
    }

    // Needed because reading the marker moved the position: an unmarked file goes back to byte 0,
    // where its first record begins, and the others to the end of their header.
    in.seek(src->headerSize);
    std::vector<char> oldRec(static_cast<size_t>(src->recSize));
    std::vector<char> newRec(static_cast<size_t>(outSize));
    for (qint64 k = 0; k < count; ++k) {
        if (in.read(oldRec.data(), src->recSize) != src->recSize)
            throw RecordError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, in.errorString()));
        // A marked result file may end in a record holding no result (all bytes zero).
        if (convertType == ctResult && !unmarked && k == count - 1 && allZero(oldRec.data(), src->recSize))
            break;
        const QString notLayout = QStringLiteral("Record %1 does not have the layout of the oldest version.").arg(k + 1);
        // Tested before converting and for each record, not only the first. A failure at a late
        // record still leaves the old file as it was, because nothing has been committed.
        if (unmarked && src->plausible && !src->plausible(oldRec.data()))
            notOldest(notLayout);
        try {
            src->convert(oldRec.data(), newRec.data());
        } catch (const RecordError& e) {
            // In an unmarked file a broken record means that the guess at the oldest layout was
            // wrong. In a marked file the layout is known, so the message gives the record's
            // number and the decoding error.
            if (unmarked)
                notOldest(notLayout);
            throw RecordError(QStringLiteral("%1 (record %2)\n%3").arg(fileName).arg(k + 1).arg(e.text()));
        }
        put(newRec.data(), outSize);
    }
    // Closed before the commit because some systems do not let an open file be replaced.
    in.close();
    // Replaces the old file in one step; until then it is untouched.
    if (!out.commit())
        throw RecordError(tableText("strcMessage47"));
}

namespace {

// Finds the table row for an older marked result file. Current files, unmarked files and unknown
// markers all give null, so the callers treat them alike.
const SourceVersion* olderResultVersion(const QByteArray& firstBytes) {
    // Static, so that the returned pointer stays valid after the call.
    static const std::vector<SourceVersion> versions = sourceVersions(ctResult);
    const QByteArray head = zeroFilledHead(firstBytes.left(MarkerSize));
    if (head[0] == 0 || static_cast<unsigned char>(head[0]) > MarkerSize - 1)
        return nullptr;
    const VersionCheck check = CheckVersionMarker(head, ctResult);
    if (check.current)
        return nullptr;
    for (const auto& v : versions)
        if (!v.marker.isEmpty() && v.marker == check.fromVer)
            return &v;
    return nullptr;
}

} // namespace

// Tells how many rows a conversion would yield without doing one: -1 when the file is not an older
// marked one, 0 when even its header is incomplete.
qint64 OlderResultRows(const QByteArray& firstBytes, qint64 size, bool lastRecordZero) {
    const SourceVersion* v = olderResultVersion(firstBytes);
    if (!v)
        return -1;
    if (size < v->headerSize)
        return 0;
    const qint64 whole = (size - v->headerSize) / v->recSize;
    const bool cut = (size - v->headerSize) % v->recSize != 0;
    // An all-zero last record is not counted, just as DoConvert leaves it out: five whole records
    // with an empty last one give 4. With a partial record at the end the count is not reduced.
    return whole > 0 && !cut && lastRecordZero ? whole - 1 : whole;
}

int OlderResultRecordSize(const QByteArray& firstBytes) {
    const SourceVersion* v = olderResultVersion(firstBytes);
    return v ? v->recSize : 0;
}

int LargestOlderResultRecord() {
    int most = 0;
    // Takes the maximum over the whole table, the unmarked layout included, so it does not depend
    // on newer records being larger.
    for (const auto& v : sourceVersions(ctResult))
        most = std::max(most, v.recSize);
    return most;
}

int OldestResultRecordSize() { return TResPointRec_Ver0::Size; }

// The pointer must cover OldestResultRecordSize() bytes, because the whole record is decoded.
bool OldestResultRecordPlausible(const char* record) { return plausibleResultVer0(record); }

bool ConvertToCurrentVersion(const QString& fileName, int convertType) {
    OwnFile f(fileName);
    if (!OpenOwnRecordFile(f, QIODevice::ReadOnly))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    const VersionCheck check = CheckVersionMarker(f.read(MarkerSize), convertType);
    const qint64 size = f.size();
    // Closed first, because DoConvert opens the file itself and reads the marker again.
    f.close();
    // Comes before the size limit, so a current file is left alone whatever its size. The return
    // value tells whether the file was rewritten.
    if (check.current)
        return false;
    // A method or sequence file is never near this size: such a file is not
    // converted (which would write as much again) but named.
    if (convertType != ctResult && size > kMaxRecordFileBytes)
        throw RecordError(TooLargeText(fileName, size, kMaxRecordFileBytes,
                                       convertType == ctMethod ? QStringLiteral("method file") : QStringLiteral("sequence file")));
    DoConvert(fileName, convertType, check.fromVer);
    return true;
}

} // namespace tav
