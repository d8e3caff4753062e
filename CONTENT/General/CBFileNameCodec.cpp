#include "CBFileNameCodec.h"

#include "platform/FileNameBytes.h"

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Length of the valid UTF-8 sequence at i (no overlong forms, no surrogates, at most U+10FFFF);
// 0 when the byte there starts none.
int validSequenceAt(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char b0 = at(i);
    const qsizetype left = bytes.size() - i;
    const auto cont = [&](qsizetype k) { return k < bytes.size() && (at(k) & 0xC0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2))
            return 0;
        const unsigned char b1 = at(i + 1);
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const unsigned char b1 = at(i + 1);
        if (b0 == 0xF0 && b1 < 0x90)
            return 0;
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

// Appends valid UTF-8 as its characters. The decoder would drop a byte order mark at the start of
// what it is given: a name keeps every U+FEFF it holds.
void appendUtf8Run(QString& name, const char* bytes, qsizetype size)
{
    while (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        name.append(QChar(char16_t(0xFEFF)));
        bytes += 3;
        size -= 3;
    }
    if (size > 0)
        name.append(QString::fromUtf8(bytes, size));
}

} // namespace

QString fileNameFromBytes(const QByteArray& bytes)
{
    // A name of ASCII bytes alone (the most usual kind) is its own text, unit for byte.
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    if (!bytes.isEmpty() && any < 0x80)
        return QString::fromLatin1(bytes);
    // Runs of valid UTF-8 are decoded whole: a name is most often one run, and a directory walk
    // turns every entry's name into text.
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype runStart = i;
        int length = 0;
        while (i < bytes.size() && (length = validSequenceAt(bytes, i)) != 0)
            i += length;
        appendUtf8Run(name, bytes.constData() + runStart, i - runStart);
        if (i < bytes.size()) {
            name.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes.at(i)))));
            ++i;
        }
    }
    return name;
}

QByteArray fileNameToBytes(const QString& name)
{
    return platform::fileNameBytes(name);
}

void appendFileNameBytes(QByteArray& bytes, const QString& name)
{
    // A name of ASCII alone is its own bytes, byte for unit.
    char16_t any = 0;
    for (const QChar c : name)
        any |= c.unicode();
    if (any >= 0x80) {
        bytes.append(fileNameToBytes(name));
        return;
    }
    const qsizetype at = bytes.size();
    bytes.resize(at + name.size());
    char* out = bytes.data() + at;
    for (const QChar c : name)
        *out++ = char(c.unicode());
}

QString fileNameFromLocalUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // A host other than this one names a share, as toLocalFile gives it.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return url.toLocalFile();
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return bytes.isEmpty() ? QString() : fileNameFromBytes(bytes);
}

bool fileNameExists(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(fileNameToBytes(path).constData(), &st) == 0;
}

bool fileNameIsFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(fileNameToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList fileNamesInFolder(const QString& folder)
{
    QStringList names;
    if (DIR* dir = ::opendir(fileNameToBytes(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            names.append(fileNameFromBytes(QByteArray(name)));
        }
        ::closedir(dir);
    }
    return names;
}

QVariant pathForPropertyList(const QString& path)
{
    const QByteArray bytes = fileNameToBytes(path);
    if (QString::fromUtf8(bytes) == path)
        return path;
    return bytes;
}

QString pathFromPropertyList(const QVariant& entry)
{
    if (entry.typeId() == QMetaType::QByteArray)
        return fileNameFromBytes(entry.toByteArray());
    if (entry.typeId() == QMetaType::QString)
        return entry.toString();
    return QString();
}

QVariantList pathsForPropertyList(const QStringList& paths)
{
    QVariantList entries;
    entries.reserve(paths.size());
    for (const QString& path : paths)
        entries << pathForPropertyList(path);
    return entries;
}

QStringList pathsFromPropertyList(const QVariantList& entries)
{
    QStringList paths;
    for (const QVariant& entry : entries)
        if (entry.typeId() == QMetaType::QByteArray || entry.typeId() == QMetaType::QString)
            paths << pathFromPropertyList(entry);
    return paths;
}

QString fileNameForDisplay(const QString& name)
{
    // A byte kept as a unit that ends no surrogate pair.
    const auto isByte = [&name](qsizetype i) {
        const char16_t c = name.at(i).unicode();
        return c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && name.at(i - 1).isHighSurrogate());
    };
    qsizetype first = 0;
    while (first < name.size() && !isByte(first))
        ++first;
    if (first == name.size())
        return name;
    QString shown = name.left(first);
    for (qsizetype i = first; i < name.size(); ++i) {
        if (isByte(i))
            shown += QStringLiteral("\\x")
                     + QString::number(name.at(i).unicode() - 0xDC00, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += name.at(i);
    }
    return shown;
}
