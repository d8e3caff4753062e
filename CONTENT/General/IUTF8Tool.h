#pragma once
// Cuts tool output, read from pipes in blocks of bytes, into lines without converting the block,
// and offers the byte-level tests that the output parsers run on each line.
//
// The caller owns both buffers: the source block (NUL-terminated by the caller behind its last
// byte; the length excludes that NUL) and the work buffer that receives one NUL-terminated line
// at a time. A line cut by the end of a block is joined with its rest from the next block.
// Nothing is allocated per block or per line.
#include <QtGlobal>

// Result of a search: the byte offset of the hit and the number of UTF-8 characters before it;
// both -1 when nothing was found.
struct UTF8Offset {
    qint64 bytePos = -1;
    qint64 symbolPos = -1;

    bool found() const { return bytePos >= 0; }
    friend bool operator==(const UTF8Offset&, const UTF8Offset&) = default;
};

class IUTF8Tool {
public:
    IUTF8Tool() = default;
    IUTF8Tool(const IUTF8Tool&) = delete;
    IUTF8Tool& operator=(const IUTF8Tool&) = delete;

    // For callers that keep no splitter of their own; main thread only.
    static IUTF8Tool& shared();

    // Forgets the source block and starts a new stream; a pending cut line will not be joined.
    void reset();
    // Forgets the pending line in the work buffer.
    void resetWorkSelection();
    // The next block (not owned). A null buffer or a negative length counts as an empty block.
    void setSrcBuffer(const char* buffer, qint64 length);
    // The caller's work buffer (not owned). Setting it forgets the pending line.
    void setWorkBuffer(char* buffer, qint64 length);

    char* workBuffer() const { return _workBuffer; }
    qint64 workBufferLangth() const { return _workBufferLength; }
    const char* sourceBuffer() const { return _srcBuffer; }

    // True when a complete line now stands in the work buffer. False when the block is used up;
    // a line cut by the end of the block then waits for the next block.
    // Breaks are CR, LF and NUL; CR LF is one break, and after a break one CR and one LF are
    // skipped. A new line fits when its length + 2 <= capacity, a joined line when its length
    // + 3 <= capacity; a longer line is cut at a character boundary to what fits, flagged
    // (lastLineTruncated), and the rest of it is dropped up to its break.
    bool getNextLine();
    // End of stream: true when a cut line was pending; it now stands in the work buffer as a
    // complete line. Afterwards nothing is pending and the next block starts a new stream.
    bool getLastLine();
    // True when the line in the work buffer was cut because it did not fit.
    bool lastLineTruncated() const { return _lastLineTruncated; }

    // Copies the selection into the work buffer (appended to the pending line, if any) with a
    // NUL behind it; false when it did not fit whole (what fits was copied), or while the rest
    // of a line already cut is being dropped.
    bool moveSelectedDataToWorkBuffer();
    // Copies the whole block into the work buffer as one NUL-terminated string; false when the
    // selection is empty or the work buffer has no room for the block and its NUL.
    bool moveDataToWorkBuffer();

    // First CR, LF or NUL within length; (-1, -1) when none or length < 1.
    static UTF8Offset findLineBreakInBuffer(const char* bytes, qint64 length);

    // Byte-string tests on NUL-terminated UTF-8; matching is exact, byte for byte.
    // First occurrence of string lying wholly within length; (-1, -1) when none, when length < 1
    // or when an argument is null. An empty string is found at offset 0.
    static UTF8Offset findString(const char* string, const char* buffer, qint64 length);
    static bool containsString(const char* needle, const char* text);
    // False for a null argument or a text shorter than the prefix / suffix.
    static bool hasPrefix(const char* prefix, const char* text);
    static bool hasSuffix(const char* suffix, const char* text);
    // Characters counted as bytes that are not continuation bytes (10xxxxxx); 0 for null or "".
    static qint64 symbolCount(const char* string);
    // First byte of the character at a 0-based index; null when the string is null, empty or
    // shorter, or the index is negative.
    static const char* bytePosInString(const char* string, qint64 index);
    // Byte-wise equality; two nulls are equal, a null and a string are not.
    static bool isEqualString1(const char* a, const char* b);
    // Copies source with its NUL into target when it fits targetLength bytes; otherwise
    // target becomes "" (when it has a byte) and the answer is false.
    static bool copyString1(const char* source, char* target, qint64 targetLength);

private:
    // What may still be skipped before the next line starts.
    enum class Skip { CROrLF, LF, Nothing };

    // Length limit of the line being assembled: new lines and joined lines differ.
    qint64 lineLimit(bool joined) const;

    const char* _srcBuffer = nullptr;
    qint64 _srcBufferLength = 0;
    const char* _srcStart = nullptr;
    const char* _srcStop = nullptr;
    char* _workBuffer = nullptr;
    qint64 _workBufferLength = 0;
    char* _workStart = nullptr;
    char* _workStop = nullptr;
    bool _lastSrcDataClosed = true;

    // Kept across blocks, so that where a block ends never changes the lines.
    Skip _skip = Skip::CROrLF;
    // The pending line was cut to fit; its rest up to the break is dropped.
    bool _dropRestOfLine = false;
    bool _lastLineTruncated = false;
};
