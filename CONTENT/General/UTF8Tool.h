#pragma once
// The plain form of the line splitter and byte-string tests, with the class-level string
// functions that the volume and disk code calls. Same splitter and tests as IUTF8Tool.
#include "IUTF8Tool.h"

class UTF8Tool : private IUTF8Tool {
public:
    UTF8Tool() = default;

    // For callers that keep no splitter of their own; main thread only.
    static UTF8Tool& Shared();

    using IUTF8Tool::reset;
    using IUTF8Tool::resetWorkSelection;
    using IUTF8Tool::setSrcBuffer;
    using IUTF8Tool::setWorkBuffer;
    using IUTF8Tool::workBuffer;
    using IUTF8Tool::workBufferLangth;
    using IUTF8Tool::sourceBuffer;
    using IUTF8Tool::getNextLine;
    using IUTF8Tool::getLastLine;
    using IUTF8Tool::lastLineTruncated;
    using IUTF8Tool::moveDataToWorkBuffer;
    using IUTF8Tool::moveSelectedDataToWorkBuffer;
    using IUTF8Tool::findLineBreakInBuffer;

    // Lower-case forms, also callable on an instance.
    using IUTF8Tool::findString;
    using IUTF8Tool::containsString;
    using IUTF8Tool::hasPrefix;
    using IUTF8Tool::hasSuffix;
    using IUTF8Tool::symbolCount;
    using IUTF8Tool::bytePosInString;
    static bool copyString(const char* source, char* target, qint64 targetLength)
    {
        return copyString1(source, target, targetLength);
    }

    static UTF8Offset FindString(const char* string, const char* buffer, qint64 length)
    {
        return findString(string, buffer, length);
    }
    static bool ContainsString(const char* needle, const char* text) { return containsString(needle, text); }
    static bool HasPrefix(const char* prefix, const char* text) { return hasPrefix(prefix, text); }
    static bool HasSuffix(const char* suffix, const char* text) { return hasSuffix(suffix, text); }
    static bool IsEqualString(const char* a, const char* b) { return isEqualString1(a, b); }

    // The version token of a text such as an OS description: from the first decimal digit up to
    // the next blank (space or tab) or the end. Copied NUL-terminated into target when target is
    // given; false when the text holds no digit or the token and its NUL do not fit targetLength.
    static bool GetVersionString(const char* text, char* target = nullptr, qint64 targetLength = 0);
};
