/*
 * Builds archive file names from a method prefix, project name, local time stamp and extensions,
 * and reads such names back into their parts. makeUniqueArchiveFileName() tries successive stamps
 * through makeArchiveFileName() until the caller's test finds a free stem. In the other direction
 * archiveFileNameInfo() splits a name into fields, and archiveStampToMoment() turns its wall-clock
 * time into a real moment in a time zone. The two directions share fixed field widths, so a change
 * to the written layout also needs a change in the parser. The functions keep no state between
 * calls.
 */
#include "CBArchiveFileName.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace {

// Always 19 characters for a four-digit year. The parser's lengths 25 and 28 count on that width.
const char* const kStampFormat = "yyyy-MM-dd_HH-mm-ss";

// Reads "<digits>-<digits>-<digits>" whole; false for anything else.
bool readThreeNumbers(const QString& text, int* a, int* b, int* c)
{
    // Exactly two dashes are needed, so a sign or an empty field makes the text fail.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return false;
    // Values are stored as they are read, so after a false result some outputs may already be
    // changed.
    int* out[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const QString& part = parts.at(i);
        // Nine digits at most, since 999999999 still fits an int while ten digits might not.
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (QChar ch : part)
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        *out[i] = part.toInt();
    }
    return true;
}

// A coarse test that lets 31 February through. wallClock() catches such dates with QDate and gives
// an invalid time.
bool dateValid(int year, int month, int day) { return year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31; }

// Hour 24 is accepted on purpose, and wallClock() carries it over to the next day.
bool timeValid(int hour, int minute, int second) { return hour <= 24 && minute <= 59 && second <= 59; }

int digitsAt(const QString& text, int from, int count)
{
    // The caller must make sure that from + count lies within the text. Since digits never give a
    // negative value, -1 clearly marks a character that is not a digit.
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar ch = text.at(i);
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return -1;
        value = value * 10 + (ch.unicode() - '0');
    }
    return value;
}

// Covers the control characters below the blank, DEL, and through the category also those from
// 0x80 to 0x9F.
bool isControl(QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F || ch.category() == QChar::Other_Control; }

// The longest prefix of text whose UTF-8 form has at most maxBytes, never splitting a pair.
QString cutToUtf8Bytes(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    int bytes = 0;
    int i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured and taken as one unit of four bytes, so a cut cannot leave
        // half a character. With "aé" and a limit of 2, "a" takes one byte, "é" would make three,
        // and the result is "a".
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int units = pair ? 2 : 1;
        const int size = text.mid(i, units).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString cryptMethodFileExtension(quint32 method)
{
    // The method number is used directly as the row index, so the range test must come before the
    // table access. A row without an extension gives an empty text as well.
    if (method >= cryptMethodCount || !cryptMethodTable[method].fileExtension)
        return {};
    return QString::fromLatin1(cryptMethodTable[method].fileExtension);
}

QString cryptMethodCipherName(quint32 method)
{
    if (method >= cryptMethodCount || !cryptMethodTable[method].cipherName)
        return {};
    return QString::fromLatin1(cryptMethodTable[method].cipherName);
}

quint32 extToEncryptionMethod(const QString& ext)
{
    if (ext.isEmpty())
        return cmNone;
    // The comparison is exact and case-sensitive. An unknown extension gives cmNone, just as an
    // empty one does.
    for (const auto& row : cryptMethodTable)
        if (row.fileExtension && ext == QLatin1String(row.fileExtension))
            return row.method;
    return cmNone;
}

quint32 getCryptMethodFromFileName(const QString& name)
{
    const QStringList parts = QFileInfo(name).fileName().split(QLatin1Char('.'));
    quint32 found = cmNone;
    // There is no early exit, so with several cipher extensions the leftmost one wins. Part 0 is
    // the name itself and is never taken for an extension.
    for (qsizetype i = parts.size() - 1; i >= 1; --i)
        if (const quint32 method = extToEncryptionMethod(parts.at(i)); method != cmNone)
            found = method;
    return found;
}

bool isFileCompressed(const QString& name)
{
    const QStringList parts = QFileInfo(name).fileName().split(QLatin1Char('.'));
    // Read from the end, so the last "tar" or "tgz" decides: "a.tar.tgz" counts as compressed,
    // "a.tgz.tar" does not.
    for (qsizetype i = parts.size() - 1; i >= 1; --i) {
        if (parts.at(i) == QLatin1String("tgz"))
            return true;
        if (parts.at(i) == QLatin1String("tar"))
            return false;
    }
    return false;
}

quint32 extToSplittedArcCount(const QString& ext)
{
    if (!ext.startsWith(QLatin1String("cnt")))
        return 0;
    quint64 value = 0;
    // Stops at the first character that is not an ASCII digit, so "cnt12x" gives 12 and a bare
    // "cnt" gives 0. The 0x80 test is needed because isDigit() also accepts digits of other
    // scripts.
    for (qsizetype i = 3; i < ext.size() && ext.at(i).isDigit() && ext.at(i).unicode() < 0x80; ++i) {
        value = value * 10 + (ext.at(i).unicode() - '0');
        // Tested after every digit. The 64-bit value cannot wrap, as it is at most 4294967295
        // before the next multiplication by ten.
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<quint32>(value);
}

bool isArchiveFileSplited(const QString& name)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // Only the last extension counts: "a.tgz.cnt3" is split, while "a.cnt3.tgz" and "a.tgz.cnt0"
    // are not.
    return dot >= 0 && extToSplittedArcCount(file.mid(dot + 1)) != 0;
}

QString splittedArcCountExt(quint32 volumes) { return QStringLiteral("cnt%1").arg(volumes); }

QDateTime CBArchiveNameInfo::wallClock() const
{
    QDate date(year, month, day);
    if (!date.isValid())
        return {};
    int h = hour;
    // QTime has no hour 24, so 2024-12-31 24:00:00 becomes 2025-01-01 00:00:00.
    if (h == 24) {
        date = date.addDays(1);
        h = 0;
    }
    const QTime time(h, minute, second);
    if (!time.isValid())
        return {};
    // UTC is only a neutral label here: the result holds clock fields, not a moment, and no
    // daylight saving change can shift them. archiveStampToMoment() applies the real zone.
    return QDateTime(date, time, Qt::UTC);
}

QVariantMap CBArchiveNameInfo::toDictionary() const
{
    return {
        {QLatin1String(cnsArcCBMethodPrefix), methodPrefix},
        {QLatin1String(cnsArcProjectName), projectName},
        {QLatin1String(cnsArcYear), year},
        {QLatin1String(cnsArcMonth), month},
        {QLatin1String(cnsArcDay), day},
        {QLatin1String(cnsArcHour), hour},
        {QLatin1String(cnsArcMinute), minute},
        {QLatin1String(cnsArcSecond), second},
        {QLatin1String(cnsArcTarExt), tarExt},
        {QLatin1String(cnsArcEncryptExt), encryptExt},
        {QLatin1String(cnsArcSplitExt), splitExt},
        {QLatin1String(cnsArcLongPath), longPath},
    };
}

std::optional<CBArchiveNameInfo> archiveFileNameInfo(const QString& nameOrPath)
{
    const qsizetype slash = nameOrPath.lastIndexOf(QLatin1Char('/'));
    const QString name = (slash >= 0 ? nameOrPath.mid(slash + 1) : nameOrPath).trimmed();
    if (name.isEmpty())
        return std::nullopt;

    // Extensions, read backwards up to the "tar" or "tgz" part.
    const QStringList parts = name.split(QLatin1Char('.'));
    // For "<base>.tgz.<cipher>.cnt3" this collects "cnt3", the cipher extension and "tgz", in that
    // order.
    QStringList collected; // c0 is the last part of the name
    qsizetype tarIndex = -1;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        collected.append(parts.at(i));
        if (parts.at(i) == QLatin1String("tar") || parts.at(i) == QLatin1String("tgz")) {
            tarIndex = i;
            break;
        }
    }
    // The base may contain dots of its own, since only the part from "tar" or "tgz" onwards is cut
    // off. Without such a part the whole name is the base.
    const QString base = tarIndex > 0 ? parts.mid(0, tarIndex).join(QLatin1Char('.')) : name;

    CBArchiveNameInfo info;
    info.tarExt = collected.last();
    // With two or more extensions after a tar part, the last is taken as the split part and the
    // one before it must be a known cipher. A single one is the cipher if the table knows it,
    // otherwise the split part.
    if (collected.size() >= 3) {
        if (extToEncryptionMethod(collected.at(1)) != cmNone)
            info.encryptExt = collected.at(1);
        info.splitExt = collected.at(0);
    } else if (collected.size() == 2) {
        if (extToEncryptionMethod(collected.at(0)) != cmNone)
            info.encryptExt = collected.at(0);
        else
            info.splitExt = collected.at(0);
    }

    // Long form: date and time are taken from the end, so a project name may hold "_".
    const QStringList fields = base.split(QLatin1Char('_'));
    // Prefix, name, date and time are the least a long name can have.
    if (fields.size() >= 4) {
        const qsizetype n = fields.size();
        info.methodPrefix = fields.first();
        info.longPath = fields.last() == QLatin1String("lp");
        const QString datePart = info.longPath ? fields.at(n - 3) : fields.at(n - 2);
        const QString timePart = info.longPath ? fields.at(n - 2) : fields.at(n - 1);
        const qsizetype nameStart = info.methodPrefix.size() + 1;
        // The fixed part is 4 for the prefix, 1 and 1 for the underscores around the name, and 19
        // for the stamp, making 25, or 28 with "_lp". "ABCD_My_Docs_2024-03-05_10-20-30_lp" has 35
        // characters, so 7 remain from position 5: "My_Docs".
        const qsizetype nameLength = base.size() - (info.longPath ? 28 : 25);
        // If a test fails, the short form below is tried. Numbers already stored do no harm there,
        // because a match overwrites all six and a mismatch returns nothing.
        if (nameLength >= 0 && nameStart + nameLength <= base.size()
            && readThreeNumbers(datePart, &info.year, &info.month, &info.day)
            && readThreeNumbers(timePart, &info.hour, &info.minute, &info.second)
            && dateValid(info.year, info.month, info.day) && timeValid(info.hour, info.minute, info.second)) {
            info.projectName = base.mid(nameStart, nameLength);
            return info;
        }
    }

    // Short form: four characters of prefix, fourteen digits, at least one more character.
    if (base.size() >= 4 + 14 + 1) {
        // The length test above keeps every index within the base. "ABCD20240305102030x" reads as
        // 2024-03-05 10:20:30.
        const int year = digitsAt(base, 4, 4);
        const int month = digitsAt(base, 8, 2);
        const int day = digitsAt(base, 10, 2);
        const int hour = digitsAt(base, 12, 2);
        const int minute = digitsAt(base, 14, 2);
        const int second = digitsAt(base, 16, 2);
        if (year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0 && second >= 0
            && dateValid(year, month, day) && timeValid(hour, minute, second)) {
            info.methodPrefix = base.left(4);
            info.projectName.clear();
            info.year = year;
            info.month = month;
            info.day = day;
            info.hour = hour;
            info.minute = minute;
            info.second = second;
            return info;
        }
    }
    return std::nullopt;
}

QVariantMap archiveFileNameParse(const QString& nameOrPath)
{
    // A name that cannot be read gives an empty map.
    const auto info = archiveFileNameInfo(nameOrPath);
    return info ? info->toDictionary() : QVariantMap();
}

QString fileNameSafeText(const QString& text, int maxBytes)
{
    // Characters are replaced before the cut, so the byte limit applies to the text that is really
    // used.
    QString safe = text;
    for (QChar& ch : safe)
        if (ch == QLatin1Char('/') || isControl(ch))
            ch = QLatin1Char('_');
    return cutToUtf8Bytes(safe, maxBytes);
}

QString archiveSafeProjectName(const QString& projectName, int maxBytes)
{
    // Works on a copy because replace() changes its string in place. Blanks become "_", so the
    // original name cannot be recovered from the file name.
    return fileNameSafeText(QString(projectName).replace(QLatin1Char(' '), QLatin1Char('_')), maxBytes);
}

QString makeArchiveFileName(quint32 method, const QString& projectName, bool useCompression, quint32 cryptMethod,
                            const QDateTime& localTime)
{
    if (method >= CBMethodPrefixCount)
        return {};
    const QString prefix = QLatin1String(CBMethodPrefix[method]);
    const QString stamp = localTime.toString(QLatin1String(kStampFormat));
    QString tail = QStringLiteral("_") + stamp + QStringLiteral("_lp") +
                   (useCompression ? QStringLiteral(".tgz") : QStringLiteral(".tar"));
    const QString cipher = cryptMethodFileExtension(cryptMethod);
    if (!cipher.isEmpty())
        tail += QLatin1Char('.') + cipher;
    // Room for the longest suffix a split archive adds (".cnt" and its count).
    const int reserve = int(QStringLiteral(".cnt4294967295").size());
    // Only the project name is shortened, so the stamp and extensions stay whole. With a four-byte
    // prefix and a ".tgz" without cipher, the tail is 27 bytes and the reserve 14, leaving the
    // limit minus 46 for the name.
    const int room = cnsFileNameMaxBytes - int(prefix.toUtf8().size()) - 1 - int(tail.toUtf8().size()) - reserve;
    return prefix + QLatin1Char('_') + archiveSafeProjectName(projectName, room) + tail;
}

QString archiveFileNameStem(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    // Part 0 is not tested, so the stem cannot become empty by losing its first part. "a.tgz.cnt3"
    // gives "a", and a name without "tar" or "tgz" is returned whole.
    for (qsizetype i = parts.size() - 1; i > 0; --i)
        if (parts.at(i) == QLatin1String("tar") || parts.at(i) == QLatin1String("tgz"))
            return parts.mid(0, i).join(QLatin1Char('.'));
    return name;
}

QString withoutLastExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: "/a.b/c" stays as it is. With neither dot nor slash
    // both are -1, and the path is also returned unchanged.
    return dot > slash ? path.left(dot) : path;
}

QString makeUniqueArchiveFileName(quint32 method, const QString& projectName, bool useCompression,
                                  quint32 cryptMethod, const QDateTime& now, const QTimeZone& zone,
                                  const std::function<bool(const QString& stem)>& taken)
{
    // An invalid zone falls back to the system's local time.
    const QDateTime local = zone.isValid() ? now.toTimeZone(zone) : now.toLocalTime();
    // Wall-clock stamps, one second after the other: two days' worth is more than any run needs.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    // Each step moves the stamp by one second, for at most 172800 tries. The stem is tested rather
    // than the full name, so an archive with the same stamp but another extension also counts as
    // taken. Without a test function the first name is used.
    for (int step = 0; step < 2 * 86400; ++step) {
        const QString name = makeArchiveFileName(method, projectName, useCompression, cryptMethod, wall.addSecs(step));
        if (name.isEmpty())
            return {};
        if (!taken || !taken(archiveFileNameStem(name)))
            return name;
    }
    return {};
}

QDateTime archiveStampToMoment(const CBArchiveNameInfo& info, const QTimeZone& zone, const QDateTime& hint)
{
    const QDateTime wall = info.wallClock();
    if (!wall.isValid())
        return {};
    const QTimeZone tz = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    // The offsets in force around that wall-clock time; each one that really applies at the moment
    // it gives is an occurrence.
    QList<QDateTime> occurrences;
    // The offsets a day before, at and a day after the wall time catch a change on either side.
    // For 02:30 on 2024-10-27 in Berlin, +2 h gives 00:30 UTC and +1 h gives 01:30 UTC. Both
    // offsets apply at the moment they give, so there are two occurrences.
    for (const qint64 probe : {-86400LL, 0LL, 86400LL}) {
        const int offset = tz.offsetFromUtc(wall.addSecs(probe));
        const QDateTime moment = wall.addSecs(-offset);
        if (tz.offsetFromUtc(moment) == offset && !occurrences.contains(moment))
            occurrences.append(moment);
    }
    // For 02:30 on 2024-03-31 in Berlin neither offset fits. The day before has +1 h, which gives
    // 01:30 UTC, shown there as 03:30.
    if (occurrences.isEmpty()) // skipped in spring: read with the offset before the jump
        return wall.addSecs(-tz.offsetFromUtc(wall.addSecs(-86400)));
    // Sorted so that the earlier occurrence is the answer when there is no hint.
    std::sort(occurrences.begin(), occurrences.end());
    if (!hint.isValid() || occurrences.size() == 1)
        return occurrences.first();
    // The occurrence nearest to the hint wins. The strict comparison keeps the earlier one when
    // both are equally far away.
    QDateTime best = occurrences.first();
    for (const QDateTime& moment : occurrences)
        if (std::llabs(moment.secsTo(hint)) < std::llabs(best.secsTo(hint)))
            best = moment;
    return best;
}
