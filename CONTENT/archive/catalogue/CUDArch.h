#pragma once
// Reader and writer of the catalogue files: a 20-byte file header, then a tree of typed blocks.
// Every number is big-endian except the UTF-16 units of texts and the item history entries, which
// are little-endian. Every read inside a block is checked against the end of that block, and every
// read against the end of the file: a read that would pass either raises CUDArchDamaged, which the
// loaders catch, so a damaged file is refused and never read past.
//
// Reading takes the whole file into memory first (a regular file, opened without blocking, of a
// bounded size). Writing builds the file in memory and Close() replaces the target atomically
// (temporary file in the same folder, checked writes, fsync, rename, folder fsync): the old file
// stays as it was on any error.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <vector>

// A read passed the end of its block or of the file, or a block header is impossible.
struct CUDArchDamaged {
    const char* what;
};

class CUDArch {
public:
    enum Mode : int {
        modeWrite = 0,
        modeRead = 1,
        modeWriteHeader = 2,
        modeReadHeader = 3,
    };

    // Bit 0 of the error word: a read would have passed the end of its block.
    static int m_nLastError;
    // Largest catalogue file that is read.
    static constexpr qint64 kMaxFileSize = qint64(1) << 31;
    // Deepest nesting of blocks that is read (folders inside folders).
    static constexpr int kMaxDepth = 4096;
    // Longest text read.
    static constexpr quint32 kMaxTextUnits = 4000000;

    CUDArch(const QString& path, Mode mode);
    ~CUDArch();
    CUDArch(const CUDArch&) = delete;
    CUDArch& operator=(const CUDArch&) = delete;

    bool isOpen() const { return m_open; }
    bool isReading() const { return m_mode == modeRead || m_mode == modeReadHeader; }
    Mode mode() const { return m_mode; }
    // Why opening, reading or writing failed.
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    quint32 formatVersion() const { return m_formatVersion; }
    void setFormatVersion(quint32 version) { m_formatVersion = version; }
    quint32 headerWord() const { return m_headerWord; }
    void setHeaderWord(quint32 word) { m_headerWord = word; }

    // ---- Blocks
    // Writing: always true. Reading: true when the next block has that type (then it is entered),
    // false with the position unchanged otherwise.
    bool BeginBlock(quint8 type);
    // Reading: the records must end where the block does; content left unread is damage.
    void EndBlock();
    // Reading: to the end of the innermost open block, skipping what is left of it.
    void JumpToEndBlock();
    int openBlockCount() const { return int(m_blocks.size()); }

    // ---- Values
    // Most significant byte first.
    void ReversWrite(quint64 value, int width)
    {
        const quint64 big = qToBigEndian(value << (8 * (8 - width)));
        std::memcpy(spaceAt(width), &big, size_t(width));
    }
    quint64 ReversRead(int width);
    void writeU8(quint8 v) { ReversWrite(v, 1); }
    void writeU16(quint16 v) { ReversWrite(v, 2); }
    void writeU32(quint32 v) { ReversWrite(v, 4); }
    void writeU64(quint64 v) { ReversWrite(v, 8); }
    void writeBool(bool v) { ReversWrite(v ? 1 : 0, 1); }
    void writeDouble(double v);
    quint8 readU8() { return quint8(ReversRead(1)); }
    quint16 readU16() { return quint16(ReversRead(2)); }
    quint32 readU32() { return quint32(ReversRead(4)); }
    quint64 readU64() { return ReversRead(8); }
    bool readBool() { return ReversRead(1) != 0; }
    double readDouble();
    // Raw bytes as they stand.
    void writeBytes(const QByteArray& bytes);
    QByteArray readBytes(qint64 count);
    // 16-bit units in little-endian order.
    void Write2ByteArray(const char16_t* units, qint64 count);
    void Read2ByteArray(char16_t* units, qint64 count);
    // A 32-bit byte count, then the bytes. Reading a count of 0 or 0xFFFFFFFF leaves text as it is.
    void WriteStdString(const QByteArray& text);
    void ReadStdString(QByteArray* text);

    // Texts: a 32-bit count of UTF-16 units, then the units. A missing and an empty text both
    // write 0, and 0 reads as a missing (null) text.
    void writeText(const QString& text);
    QString readText();
    // Dates: the double of seconds since 1970 (from format 7 on); a missing date writes 0.0 and
    // reads back as 1970-01-01 00:00:00 UTC. Format 6 and older store a text "yyyy-MM-dd
    // HH:mm:ss +hhmm".
    void writeDate(const QDateTime& date);
    QDateTime readDate();

    // ---- Ending
    // Writing: finishes the pending block headers and replaces the target file; false when that
    // failed (the target is then as it was). Reading: closes. Nothing after Abort.
    bool Close();
    // Writing: Close() leaves the folder's sync to the caller (AtomicFile::syncFolderOf), who
    // writes another file beside this one.
    void setFolderSyncLater(bool later) { m_folderSyncLater = later; }
    // Drops the file: nothing is written, the target stays as it was.
    void Abort();

    qint64 position() const { return m_pos; }

private:
    struct BlockInfo {
        quint8 type = 0;
        quint32 start = 0;
        quint32 end = 0;
        quint32 firstChild = 0xFFFFFFFF;
        quint32 next = 0xFFFFFFFF;
        bool closed = false;
        bool isExtended() const { return type < 0x80; }
    };

    // Refuses a read of n bytes that would pass the innermost block's end or the file's end.
    void checkRead(qint64 count);
    void writeAt(qint64 offset, quint64 value, int width);
    void SaveBlockInfo(const BlockInfo& block);
    void CloseBlockInfo();
    [[noreturn]] void damaged(const char* what);

    QString m_path;
    Mode m_mode;
    bool m_open = false;
    bool m_finished = false;
    bool m_folderSyncLater = false;
    QString m_error;
    QByteArray m_data;
    // Writing: the end of what was written (the buffer may be longer), and the buffer's bytes.
    qint64 m_end = 0;
    qint64 m_capacity = 0;
    char* m_buffer = nullptr;
    // Writing: room for width bytes at the position, which moves past them. A catalogue is written
    // a few bytes at a time, mostly at its end; a write in the middle (a block's header) overwrites
    // what stands.
    char* spaceAt(qint64 width)
    {
        const qint64 end = m_pos + width;
        if (end > m_end) {
            if (end > m_capacity)
                growTo(end);
            m_end = end;
        }
        char* at = m_buffer + m_pos;
        m_pos = end;
        return at;
    }
    void growTo(qint64 end);
    qint64 m_pos = 0;
    quint32 m_formatVersion = 0;
    quint32 m_headerWord = 1;
    std::vector<BlockInfo> m_blocks;
};

// The 20-byte header at the start of every catalogue file.
inline constexpr quint32 cnsCatalogueMagic = 0x42545220;   // "BTR "
inline constexpr quint32 cnsCatalogueKindBIN = 0x42494E20; // "BIN ", item catalogue (.bif)
inline constexpr quint32 cnsCatalogueKindHDR = 0x48445220; // "HDR ", project header (.bih)
inline constexpr quint32 cnsCatalogueWrittenVersion = 22;

class CBackupFileHeader {
public:
    CBackupFileHeader() = default;
    CBackupFileHeader(quint32 magic, quint32 kind, quint32 version) : m_magic(magic), m_kind(kind), m_version(version) {}

    // Writes the five fields and gives the writer the header's version and word.
    bool save(CUDArch& arch) const;
    // Reads them and sets the reader's version and word; false when the file ends first.
    bool load(CUDArch& arch);

    quint32 magic() const { return m_magic; }
    quint32 kind() const { return m_kind; }
    quint32 word() const { return m_word; }
    quint32 version() const { return m_version; }
    QByteArray text() const { return m_text; }

private:
    quint32 m_magic = cnsCatalogueMagic;
    quint32 m_kind = cnsCatalogueKindBIN;
    quint32 m_word = 1;
    quint32 m_version = cnsCatalogueWrittenVersion;
    QByteArray m_text;
};
