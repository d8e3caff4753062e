/*
 * Turns values and nested blocks into the bytes of one in-memory buffer and back. A writer appends
 * through spaceAt() and keeps on the m_blocks stack the blocks whose headers are not final;
 * BeginBlock() and EndBlock() work out ends and links there, and SaveBlockInfo() patches them into
 * the buffer. A reader holds the whole file and uses the same stack for its limits.
 * CBackupFileHeader has to go first, because its version decides how readDate() reads. Close() or
 * Abort() ends the work.
 */
#include "CUDArch.h"

#include "platform/AtomicFile.h"
#include "platform/FileAccess.h"

#include <QTimeZone>

#include <algorithm>
#include <cstring>

// Shared by all CUDArch objects and cleared by each constructor, so a caller must look at it
// before the next object is made.
int CUDArch::m_nLastError = 0;

namespace {

constexpr quint32 kNone = 0xFFFFFFFF;
constexpr int kExtendedHeaderSize = 13;
constexpr int kSimpleHeaderSize = 5;

} // namespace

// Reading loads the file here, so isOpen() tells at once whether that worked; a writer with a path
// counts as open without touching the target.
CUDArch::CUDArch(const QString& path, Mode mode) : m_path(path), m_mode(mode)
{
    m_nLastError = 0;
    if (path.isEmpty()) {
        m_error = QStringLiteral("no path");
        return;
    }
    if (isReading()) {
        m_open = platform::FileAccess::readRegularFile(path, kMaxFileSize, &m_data, &m_error);
        return;
    }
    // Written in memory; Close() replaces the target. A folder that is missing or not writable shows
    // there.
    m_open = true;
}

CUDArch::~CUDArch()
{
    // A writer that merely goes out of scope still replaces its target. Code that gives up
    // half-way has to call Abort() first.
    if (m_open && !m_finished)
        Close();
}

void CUDArch::damaged(const char* what)
{
    m_nLastError |= 1;
    throw CUDArchDamaged{what};
}

// Throws before m_pos moves. Checking the innermost block is enough, as BeginBlock() lets no block
// end past its parent.
void CUDArch::checkRead(qint64 count)
{
    if (!m_blocks.empty()) {
        const BlockInfo& block = m_blocks.back();
        // For one byte: refused at or past the end; for more: when it would end past it.
        if (m_pos + count > qint64(block.end))
            damaged("read past the end of a block");
    }
    if (m_pos + count > m_data.size())
        damaged("read past the end of the file");
}

// ---------------------------------------------------------------------------------------------
// Scalars

void CUDArch::growTo(qint64 end)
{
    // The buffer grows by doubling (zeroed); what was written ends at m_end, where Close() cuts it.
    m_data.resize(std::max<qint64>(2 * end, 4096), '\0');
    // resize() may move the bytes, so the raw pointer that spaceAt() writes through must be taken
    // again.
    m_buffer = m_data.data();
    m_capacity = m_data.size();
}

quint64 CUDArch::ReversRead(int width)
{
    checkRead(width);
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(m_data.at(m_pos + i));
    m_pos += width;
    return value;
}

// Overwrites bytes already written and leaves m_pos and m_end alone. The shift brings the wanted
// bytes to the top, where the big-endian store puts them first: 0x3C in width 4 becomes
// 0x3C00000000 and is stored as 00 00 00 3C.
void CUDArch::writeAt(qint64 offset, quint64 value, int width)
{
    const quint64 big = qToBigEndian(value << (8 * (8 - width)));
    std::memcpy(m_data.data() + offset, &big, size_t(width));
}

void CUDArch::writeDouble(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    ReversWrite(bits, 8);
}

double CUDArch::readDouble()
{
    const quint64 bits = ReversRead(8);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void CUDArch::writeBytes(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::memcpy(spaceAt(bytes.size()), bytes.constData(), size_t(bytes.size()));
}

QByteArray CUDArch::readBytes(qint64 count)
{
    // A negative count would pass checkRead() and move the position backwards.
    if (count < 0)
        damaged("negative length");
    checkRead(count);
    const QByteArray bytes = m_data.mid(m_pos, count);
    m_pos += count;
    return bytes;
}

void CUDArch::Write2ByteArray(const char16_t* units, qint64 count)
{
    if (count <= 0)
        return;
    char* at = spaceAt(count * 2);
    for (qint64 i = 0; i < count; ++i) {
        const char16_t little = qToLittleEndian(units[i]);
        std::memcpy(at + 2 * i, &little, 2);
    }
}

void CUDArch::Read2ByteArray(char16_t* units, qint64 count)
{
    checkRead(count * 2);
    for (qint64 i = 0; i < count; ++i)
        units[i] = char16_t(static_cast<unsigned char>(m_data.at(m_pos + 2 * i)) |
                            (static_cast<unsigned char>(m_data.at(m_pos + 2 * i + 1)) << 8));
    m_pos += count * 2;
}

void CUDArch::WriteStdString(const QByteArray& text)
{
    writeU32(quint32(text.size()));
    writeBytes(text);
}

void CUDArch::ReadStdString(QByteArray* text)
{
    const quint32 count = readU32();
    // Both counts leave the caller's value alone. For any other count, readBytes() checks the
    // length before it copies.
    if (count == 0 || count == kNone)
        return;
    *text = readBytes(count);
}

void CUDArch::writeText(const QString& text)
{
    writeU32(quint32(text.size()));
    Write2ByteArray(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString CUDArch::readText()
{
    const quint32 count = readU32();
    if (count == 0)
        return {};
    // Files of ours never hold such a text: reading on from inside it would only give nonsense.
    if (count > kMaxTextUnits)
        damaged("text too long");
    // Checked before the string is allocated, so a count beyond the block costs no memory.
    checkRead(qint64(count) * 2);
    QString text(qsizetype(count), Qt::Uninitialized);
    Read2ByteArray(reinterpret_cast<char16_t*>(text.data()), count);
    return text;
}

void CUDArch::writeDate(const QDateTime& date)
{
    writeDouble(date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0);
}

QDateTime CUDArch::readDate()
{
    if (m_formatVersion <= 6) {
        const QString text = readText();
        // "yyyy-MM-dd HH:mm:ss +hhmm"
        const QString trimmed = text.trimmed();
        if (trimmed.size() < 19)
            return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        QDateTime date = QDateTime::fromString(trimmed.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!date.isValid())
            return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        int offset = 0;
        const QString zone = trimmed.mid(19).trimmed();
        if (zone.size() == 5 && (zone.at(0) == QLatin1Char('+') || zone.at(0) == QLatin1Char('-'))) {
            bool ok = false;
            // The digits are read as one decimal number and then split: +0530 gives 530, so 5 *
            // 3600 + 30 * 60 = 19800 seconds.
            const int hhmm = zone.mid(1).toInt(&ok);
            if (ok)
                offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
        }
        // Keeps the clock reading and sets its zone; toUTC() then converts. 12:00:00 +0200 becomes
        // 10:00:00 UTC, and a text without a usable zone counts as UTC.
        date.setTimeZone(QTimeZone(offset));
        return date.toUTC();
    }
    const double seconds = readDouble();
    // Far outside any real date (or not a number): none.
    if (!(seconds > -1e12 && seconds < 1e12))
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
}

// ---------------------------------------------------------------------------------------------
// Blocks

void CUDArch::SaveBlockInfo(const BlockInfo& block)
{
    writeAt(block.start, block.type, 1);
    writeAt(block.start + 1, block.end, 4);
    if (block.isExtended()) {
        writeAt(block.start + 5, block.firstChild, 4);
        writeAt(block.start + 9, block.next, 4);
    }
}

bool CUDArch::BeginBlock(quint8 type)
{
    if (!m_open)
        return false;
    if (!isReading()) {
        BlockInfo block;
        block.type = type;
        block.start = quint32(m_pos);
        block.end = quint32(m_pos);
        // The end is provisional and the links say none; SaveBlockInfo() overwrites these bytes
        // once the real values are known.
        writeU8(type);
        writeU32(block.end);
        if (block.isExtended()) {
            writeU32(kNone);
            writeU32(kNone);
            // Looks outward for the nearest extended block. A closed one is the previous sibling:
            // it learns its next and is then final. An open one is the parent, and the new block
            // is its first child. With a root at 20, child A at 33 and child B at 60, A makes the
            // root's firstChild 33, then B sets A's next to 60 and A leaves the stack.
            for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
                if (!it->isExtended())
                    continue;
                if (it->closed) {
                    it->next = block.start;
                    SaveBlockInfo(*it);
                    m_blocks.erase(std::next(it).base());
                } else {
                    it->firstChild = block.start;
                }
                break;
            }
        }
        m_blocks.push_back(block);
        return true;
    }

    if (int(m_blocks.size()) >= kMaxDepth)
        damaged("blocks nested too deep");
    const qint64 start = m_pos;
    BlockInfo block;
    block.start = quint32(start);
    // Asking for a block where the parent or the file has already ended raises CUDArchDamaged
    // instead of returning false: the type byte is read under the parent's limit, as the new block
    // is not on the stack yet.
    block.type = readU8();
    if (block.type != type) {
        m_pos = start;
        return false;
    }
    block.end = readU32();
    if (block.isExtended()) {
        // The links are read to move past them; reading goes on in file order and does not follow
        // them.
        block.firstChild = readU32();
        block.next = readU32();
    }
    // A block ends after its own header and inside its parent (or the file).
    const qint64 limit = m_blocks.empty() ? m_data.size() : qint64(m_blocks.back().end);
    // An extended block at 20 has a header up to 33: an end of 33 is an empty block, 32 is
    // refused.
    if (qint64(block.end) < m_pos || qint64(block.end) > limit)
        damaged("impossible block end");
    m_blocks.push_back(block);
    return true;
}

void CUDArch::EndBlock()
{
    if (!m_open || m_blocks.empty())
        return;
    if (isReading()) {
        // Records that end before their block does were not written by us as they stand (a count
        // that says fewer entries than follow): what is left would be lost unread. A reader that
        // means to skip the rest says so with JumpToEndBlock.
        if (m_pos < qint64(m_blocks.back().end))
            damaged("a block holds more than its records");
        m_blocks.pop_back();
        return;
    }
    // The innermost block not yet closed.
    qsizetype index = qsizetype(m_blocks.size()) - 1;
    while (index >= 0 && m_blocks[size_t(index)].closed)
        --index;
    if (index < 0)
        return;
    BlockInfo& block = m_blocks[size_t(index)];
    block.closed = true;
    block.end = quint32(m_pos);
    if (!block.isExtended()) {
        SaveBlockInfo(block);
        m_blocks.erase(m_blocks.begin() + index);
        return;
    }
    // A child still pending here is the last of its level, so its next stays none. The block
    // itself remains on the stack, closed, until a following sibling, the end of its parent or
    // Close() settles its header.
    for (size_t above = size_t(index) + 1; above < m_blocks.size(); ++above)
        SaveBlockInfo(m_blocks[above]);
    m_blocks.erase(m_blocks.begin() + index + 1, m_blocks.end());
}

void CUDArch::JumpToEndBlock()
{
    if (!isReading() || m_blocks.empty())
        return;
    if (m_pos < qint64(m_blocks.back().end))
        m_pos = m_blocks.back().end;
}

void CUDArch::CloseBlockInfo()
{
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
        if (it->isExtended()) {
            SaveBlockInfo(*it);
            m_blocks.erase(std::next(it).base());
            return;
        }
    }
}

bool CUDArch::Close()
{
    if (!m_open || m_finished)
        return false;
    // Set before the write, so a failed one is not tried again by the destructor.
    m_finished = true;
    if (isReading()) {
        m_data.clear();
        return true;
    }
    // An extended root is closed but still pending at the end of a complete tree, as no sibling
    // followed it.
    CloseBlockInfo();
    // Whatever else is pending (only from a writer that stopped half-way) gets its header too.
    for (const BlockInfo& block : m_blocks)
        SaveBlockInfo(block);
    m_blocks.clear();
    m_data.truncate(m_end);
    QString error;
    const bool written = platform::AtomicFile::write(m_path, m_data, &error, 0644,
                                                     m_folderSyncLater ? platform::AtomicFile::FolderSync::Later
                                                                       : platform::AtomicFile::FolderSync::Now);
    if (!written)
        m_error = error;
    m_data.clear();
    return written;
}

void CUDArch::Abort()
{
    // Marks the work as done, which turns both Close() and the destructor into no-ops.
    m_finished = true;
    m_data.clear();
    m_blocks.clear();
}

// ---------------------------------------------------------------------------------------------
// File header

bool CBackupFileHeader::save(CUDArch& arch) const
{
    if (!arch.isOpen())
        return false;
    arch.writeU32(m_magic);
    arch.writeU32(m_kind);
    arch.writeU32(m_word);
    arch.writeU32(m_version);
    arch.WriteStdString(m_text);
    arch.setFormatVersion(m_version);
    arch.setHeaderWord(m_word);
    return true;
}

bool CBackupFileHeader::load(CUDArch& arch)
{
    if (!arch.isOpen())
        return false;
    // A file shorter than its header gives false here, not an exception. True says that the five
    // fields were present; magic and kind are not compared.
    try {
        m_magic = arch.readU32();
        m_kind = arch.readU32();
        m_word = arch.readU32();
        m_version = arch.readU32();
        arch.ReadStdString(&m_text);
    } catch (const CUDArchDamaged&) {
        return false;
    }
    arch.setFormatVersion(m_version);
    arch.setHeaderWord(m_word);
    return true;
}
