/*
 * Frames data as blocks of name, version, body size and body. Saving first writes a size of 0 and
 * StopSaving goes back to fill it in, so the stream must be seekable and the two calls must come
 * in pairs. Restoring compares the name, then hands out a Reader that ends where the block ends; a
 * block with another name is left in place by seeking back to its start.
 */
#include "treegrid/tree/WiseSave.h"
#include <QIODevice>
#include <limits>

namespace tav {

void TWiseSaver::StartSaving(const QString& name, std::int32_t version) {
    TValueWriter header(Stream);
    header.WriteString(name);
    header.WriteInteger(version);
    header.WriteRawInt32(0);   // size, patched by StopSaving
    // The first body byte. The four-byte size field ends here, which is why StopSaving patches at
    // StartPos - 4.
    StartPos = Stream->pos();
    Writer = std::make_unique<TValueWriter>(Stream);
}

void TWiseSaver::StopSaving() {
    Writer.reset();
    const qint64 size = Stream->pos() - StartPos;
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Stream write error");
    if (!Stream->seek(StartPos - 4))
        throw std::runtime_error("Stream write error");
    TValueWriter(Stream).WriteRawInt32(std::int32_t(size));
    // Back to the end of the body, so that the next block follows it instead of overwriting it.
    if (!Stream->seek(StartPos + size))
        throw std::runtime_error("Stream write error");
}

std::int32_t TWiseRestorer::StartRestoring(const QString& name, std::int32_t version) {
    VersionIsChanged = false;
    Reader.reset();
    const qint64 start = Stream->pos();
    if (start >= Stream->size())
        return -1;
    TValueReader header(Stream);
    QString found;
    try {
        found = header.ReadString();
    } catch (const EReadError&) {
        found.clear();
        Stream->seek(start);
        return -1;
    }
    if (found != name) {
        Stream->seek(start);
        return -1;
    }
    std::int32_t stored = 0;
    std::int32_t size = 0;
    try {
        stored = header.ReadInteger();
        size = header.ReadRawInt32();
    } catch (...) {
        Stream->seek(start);
        throw;
    }
    const qint64 bodyStart = Stream->pos();
    // The size comes from the file: it must stay inside the stream.
    if (size < 0 || bodyStart + size > Stream->size()) {
        Stream->seek(start);
        throw EReadError(QStringLiteral("Block \"%1\" claims %2 bytes but the stream holds %3")
                             .arg(name)
                             .arg(size)
                             .arg(Stream->size() - bodyStart));
    }
    if (stored != version) {
        Changes.append(name);
        VersionIsChanged = true;
    }
    DataSize = size;
    LastPos = bodyStart;
    // The limit is an absolute position: a body at 40 with 100 bytes ends at 140.
    Reader = std::make_unique<TValueReader>(Stream, LastPos + DataSize);
    return stored;
}

void TWiseRestorer::StopRestoring(bool converted) {
    Reader.reset();
    if (VersionIsChanged) {
        if (!Changes.isEmpty())
            Changes.last() += converted ? QStringLiteral(" converted as possible")
                                        : QStringLiteral(" restored to default");
        // A reader for another version may stop early, so the block's end is computed from the
        // header.
        const qint64 end = LastPos + DataSize;
        if (Stream->pos() != end)
            Stream->seek(end);
    }
}

} // namespace tav
