#include "IUTF8Tool.h"

#include <cstring>

namespace {

inline bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline bool isBreak(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The byte position of the first break, -1 when there is none: the first of each kind, each found
// by memchr (a tool's output is read a line at a time, every byte of it).
qint64 firstBreak(const char* bytes, qint64 length)
{
    size_t limit = size_t(length);
    bool found = false;
    for (const int c : {'\n', '\r', '\0'}) {
        if (const void* at = std::memchr(bytes, c, limit)) {
            limit = size_t(static_cast<const char*>(at) - bytes);
            found = true;
        }
    }
    return found ? qint64(limit) : -1;
}

} // namespace

IUTF8Tool& IUTF8Tool::shared()
{
    static IUTF8Tool tool;
    return tool;
}

void IUTF8Tool::reset()
{
    _srcBuffer = nullptr;
    _srcBufferLength = 0;
    _srcStart = nullptr;
    _srcStop = nullptr;
    _lastSrcDataClosed = true;
    _skip = Skip::CROrLF;
    _dropRestOfLine = false;
}

void IUTF8Tool::resetWorkSelection()
{
    _workStart = nullptr;
    _workStop = nullptr;
    _dropRestOfLine = false;
}

void IUTF8Tool::setSrcBuffer(const char* buffer, qint64 length)
{
    if (!buffer || length < 0)
        length = 0;
    _srcBuffer = buffer;
    _srcBufferLength = length;
    _srcStart = buffer;
    _srcStop = buffer ? buffer + length : nullptr;
}

void IUTF8Tool::setWorkBuffer(char* buffer, qint64 length)
{
    _workBuffer = buffer;
    _workBufferLength = buffer && length > 0 ? length : 0;
    // The pending text lived in the old buffer.
    resetWorkSelection();
}

qint64 IUTF8Tool::lineLimit(bool joined) const
{
    const qint64 limit = _workBufferLength - (joined ? 3 : 2);
    return limit > 0 ? limit : 0;
}

bool IUTF8Tool::getNextLine()
{
    if (!_workBuffer || _workBufferLength < 1)
        return false;
    const char* end = _srcBuffer ? _srcBuffer + _srcBufferLength : nullptr;

    if (_lastSrcDataClosed) {
        // CR LF is one break, and the LF behind a CR-ended line belongs to that line's break.
        if (_skip == Skip::CROrLF && _srcStart < end && *_srcStart == '\r') {
            ++_srcStart;
            _skip = Skip::LF;
        }
        if (_skip != Skip::Nothing && _srcStart < end && *_srcStart == '\n') {
            ++_srcStart;
            _skip = Skip::Nothing;
        }
        if (_srcStart >= end)
            return false; // what is left to skip carries over to the next block
        _skip = Skip::Nothing;
        resetWorkSelection();
        _lastLineTruncated = false;
    } else if (_srcStart >= end) {
        // An empty block: the cut line keeps waiting for its rest.
        return false;
    }

    const qint64 lineBreak = firstBreak(_srcStart, end - _srcStart);
    if (lineBreak >= 0) {
        _srcStop = _srcStart + lineBreak;
        moveSelectedDataToWorkBuffer();
        _srcStart = _srcStop + 1;
        _srcStop = end;
        _lastSrcDataClosed = true;
        _skip = Skip::CROrLF;
        _dropRestOfLine = false;
        return true;
    }

    _srcStop = end;
    moveSelectedDataToWorkBuffer();
    // Consumed: calling again before the next block must not append the same bytes twice.
    _srcStart = end;
    _lastSrcDataClosed = false;
    return false;
}

bool IUTF8Tool::getLastLine()
{
    const bool pending = !_lastSrcDataClosed && _workStart;
    _lastSrcDataClosed = true;
    _skip = Skip::CROrLF;
    _dropRestOfLine = false;
    return pending;
}

bool IUTF8Tool::moveSelectedDataToWorkBuffer()
{
    if (!_workBuffer || _workBufferLength < 1 || _dropRestOfLine)
        return false;
    const qint64 count = _srcStart && _srcStop > _srcStart ? _srcStop - _srcStart : 0;

    const bool joined = _workStart != nullptr;
    if (!joined) {
        _workStart = _workBuffer;
        _workStop = _workBuffer;
        *_workStop++ = '\0';
    }
    if (count == 0)
        return true;

    const qint64 have = _workStop - _workStart - 1;
    const qint64 limit = lineLimit(joined);
    if (have + count <= limit) {
        std::memcpy(_workStop - 1, _srcStart, static_cast<size_t>(count));
        _workStop += count;
        _workStop[-1] = '\0';
        return true;
    }

    // Too long: keep what fits, without half a character at the end. The cut may fall inside
    // the text already held when a joined line has a smaller limit than the new line had.
    auto byteAt = [&](qint64 i) { return i < have ? _workStart[i] : _srcStart[i - have]; };
    qint64 cut = limit;
    for (int back = 0; back < 3 && cut > 0 && isContinuation(byteAt(cut)); ++back)
        --cut;
    if (cut > have)
        std::memcpy(_workStart + have, _srcStart, static_cast<size_t>(cut - have));
    _workStart[cut] = '\0';
    _workStop = _workStart + cut + 1;
    _lastLineTruncated = true;
    _dropRestOfLine = true;
    return false;
}

bool IUTF8Tool::moveDataToWorkBuffer()
{
    if (!_workBuffer || !_srcBuffer || !(_srcStart < _srcStop))
        return false;
    if (_workBufferLength < _srcBufferLength + 1)
        return false;
    std::memcpy(_workBuffer, _srcBuffer, static_cast<size_t>(_srcBufferLength));
    _workBuffer[_srcBufferLength] = '\0';
    _workStart = _workBuffer;
    _workStop = _workBuffer + _srcBufferLength + 1;
    return true;
}

UTF8Offset IUTF8Tool::findLineBreakInBuffer(const char* bytes, qint64 length)
{
    if (!bytes || length < 1)
        return {};
    qint64 symbols = 0;
    for (qint64 i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (isBreak(c))
            return {i, symbols};
        if (!isContinuation(c))
            ++symbols;
    }
    return {};
}

UTF8Offset IUTF8Tool::findString(const char* string, const char* buffer, qint64 length)
{
    if (!string || !buffer || length < 1)
        return {};
    const size_t needleLength = std::strlen(string);
    if (needleLength == 0)
        return {0, 0};
    const qint64 lastStart = length - static_cast<qint64>(needleLength);
    qint64 symbols = 0;
    for (qint64 i = 0; i <= lastStart; ++i) {
        const char c = buffer[i];
        if (c == string[0] && std::memcmp(buffer + i, string, needleLength) == 0)
            return {i, symbols};
        if (!isContinuation(c))
            ++symbols;
    }
    return {};
}

bool IUTF8Tool::containsString(const char* needle, const char* text)
{
    // Same answer as findString over the text's whole length, without measuring the text first.
    if (!needle || !text || !*text)
        return false;
    return std::strstr(text, needle) != nullptr;
}

bool IUTF8Tool::hasPrefix(const char* prefix, const char* text)
{
    if (!prefix || !text)
        return false;
    // strncmp stops at the text's NUL, so a shorter text never matches.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IUTF8Tool::hasSuffix(const char* suffix, const char* text)
{
    if (!suffix || !text)
        return false;
    const size_t suffixLength = std::strlen(suffix);
    const size_t textLength = std::strlen(text);
    if (textLength < suffixLength)
        return false;
    return std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

qint64 IUTF8Tool::symbolCount(const char* string)
{
    if (!string)
        return 0;
    qint64 count = 0;
    for (const char* p = string; *p; ++p) {
        if (!isContinuation(*p))
            ++count;
    }
    return count;
}

const char* IUTF8Tool::bytePosInString(const char* string, qint64 index)
{
    if (!string || index < 0)
        return nullptr;
    qint64 seen = -1;
    for (const char* p = string; *p; ++p) {
        if (!isContinuation(*p) && ++seen == index)
            return p;
    }
    return nullptr;
}

bool IUTF8Tool::isEqualString1(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

bool IUTF8Tool::copyString1(const char* source, char* target, qint64 targetLength)
{
    if (!target || targetLength < 1)
        return false;
    if (!source) {
        *target = '\0';
        return false;
    }
    const size_t length = std::strlen(source);
    if (static_cast<qint64>(length) + 1 > targetLength) {
        *target = '\0';
        return false;
    }
    std::memcpy(target, source, length + 1);
    return true;
}
