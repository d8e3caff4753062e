/*
 * Provides services used across the program: version codes, size and date texts, the preferences
 * file, tool runs, string escaping and the status icons. Version questions go through one number,
 * read once from the bundle's information dictionary and then compared with fixed ranges. A
 * preferences save checks its values, locks, reads the file, merges and writes it back, and gives
 * up when an existing file cannot be read. The command helpers share icommonRunTool and differ in
 * how they treat error output, line ends and a failed start. The status icons stay empty until
 * loadGraphics has run.
 */
#include "ICommon.h"

#include "IPathUtil.h"
#include "ImageUtil.h"
#include "QVFormat.h"
#include "QVLog.h"

#include "platform/Bundle.h"
#include "platform/ProcessWatcher.h"
#include "platform/Clock.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QLocale>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

// At 1 the patch number counts in QVSysVersionsCompare; at any other value only major and minor
// do.
std::atomic<qint32> g_sysVersionCompareLevel{0};

namespace {

// Stands for 14.0.0 and is used when the bundle gives no usable version.
constexpr qint64 kDefaultSystemVersionCode = 140000;

std::atomic<int> g_currentFunctionKit{0};
std::atomic<bool> g_pochatok{false};

// One writer at a time reads, changes and writes the preferences file.
QMutex g_prefsLock;

// The epoch itself counts as "no date", so a zero time stamp gives an empty text and not a day in
// 1970.
bool isNoDate(const QDateTime& date)
{
    return !date.isValid() || date.toMSecsSinceEpoch() == 0;
}

// Any time format of the locale without its time-zone part.
QString withoutTimeZone(QString format)
{
    // In a Qt time format "t" stands for the zone: "HH:mm:ss t" becomes "HH:mm:ss", the trim
    // taking the space left behind.
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

bool isNumber(const QVariant& v) { return platform::PropertyList::isNumber(v); }

// A number as the 32-bit integer it reads as.
qint32 asInt32(const QVariant& v)
{
    // Fractions are cut towards zero, so 3.9 reads as 3 and -3.9 as -3.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = std::trunc(v.toDouble());
        // Infinity and NaN have no integer value, and casting them would be undefined.
        if (!std::isfinite(d))
            return 0;
        // A double outside the 64-bit range must not be cast. The upper limit is halved because
        // the largest qint64 rounds up to 2^63 as a double, which no longer fits.
        const double clamped = std::clamp(d, double(std::numeric_limits<qint64>::min()),
                                          double(std::numeric_limits<qint64>::max()) / 2);
        return static_cast<qint32>(static_cast<qint64>(clamped));
    }
    // Larger integers keep their low 32 bits: 4294967297 reads as 1.
    return static_cast<qint32>(v.toLongLong());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// OS version

qint64 QVSystemVersionCodeFromString(const QString& productVersion)
{
    // Accepts one to three parts, so "14" and "14.2" work too and the missing parts stay 0. An
    // empty text splits into one empty part, which fails the number check below and gives 0.
    const QStringList parts = productVersion.trimmed().split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 3)
        return 0;
    qint64 numbers[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toLongLong(&ok);
        // 0 means "not a version" to the callers, so a single bad or negative part rejects the
        // whole text.
        if (!ok || numbers[i] < 0)
            return 0;
    }
    // Printed as major and two-digit minor and patch, then read back as one number.
    const QString printed = QVCFormat("%lld%02lld%02lld", numbers[0], numbers[1], numbers[2]);
    // "14.2.1" is printed as "140201" and read back as 140201. A text too long for 64 bits reads
    // as 0, the same answer as for a malformed version.
    return printed.toLongLong();
}

qint64 QVSystemVersionCodeFromInfo(const QVariantMap& info)
{
    // The value may be a dotted text ("14.2.1"), a text holding the finished code ("140201") or a
    // number. A missing key, or a value that does not give a positive code, ends in the default,
    // so callers get a code above 0.
    const QVariant v = info.value(QStringLiteral("QVSystemVersionCode"));
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        // The dot decides how the text is read: "14.0" is a version, while "14" without a dot is
        // taken as the code 14.
        if (text.contains(QLatin1Char('.'))) {
            const qint64 code = QVSystemVersionCodeFromString(text);
            return code > 0 ? code : kDefaultSystemVersionCode;
        }
        bool ok = false;
        const qint64 code = text.toLongLong(&ok);
        return ok && code > 0 ? code : kDefaultSystemVersionCode;
    }
    if (isNumber(v) && v.toLongLong() > 0)
        return v.toLongLong();
    return kDefaultSystemVersionCode;
}

SystemVersion QVSystemVersionFromCode(qint64 code)
{
    SystemVersion v;
    // Undoes the two-digit packing: 140201 gives major 14, minor 2 and patch 1.
    v.major = code / 10000;
    v.minor = (code / 100) % 100;
    v.patch = code % 100;
    return v;
}

QString QVSystemVersionStringFromCode(qint64 code)
{
    const SystemVersion v = QVSystemVersionFromCode(code);
    QString text = QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
    // A zero patch is left out: 140000 gives "14.0" and 140201 gives "14.2.1".
    if (v.patch != 0)
        text += QStringLiteral(".%1").arg(v.patch);
    return text;
}

qint64 QVSystemVersion()
{
    // Read on the first call and kept until the process ends; a later change of the dictionary has
    // no effect.
    static const qint64 code = QVSystemVersionCodeFromInfo(platform::Bundle::main().infoDictionary());
    return code;
}

QString QVSystemVersionString() { return QVSystemVersionStringFromCode(QVSystemVersion()); }

// These tests compare packed codes, so 100800 is 10.8.0 and 100701 is 10.7.1. The upper limits are
// exclusive, which lets neighbouring ranges meet without overlapping.
bool isMountainLionOrHigher(qint64 code) { return code >= 100800; }
bool isSandBoxBookmarkAvailable(qint64 code) { return code >= 100701; }
bool isCatalina(qint64 code) { return code >= 101500 && code < 101600; }
// Starts at 10.16, so both 101600 and 110000 count as Big Sur.
bool isBigSur(qint64 code) { return code >= 101600 && code < 120000; }
bool isMonterey(qint64 code) { return code >= 120000 && code < 130000; }
bool isHigherMonterey(qint64 code) { return code >= 130000; }
bool isLowerCatalina(qint64 code) { return code < 101500; }

// Returns 1 when a is newer, -1 when b is newer and 0 when they count as equal.
int QVSysVersionsCompare(SystemVersion a, SystemVersion b)
{
    if (a.major != b.major)
        return a.major > b.major ? 1 : -1;
    if (a.minor != b.minor)
        return a.minor > b.minor ? 1 : -1;
    // Without level 1, versions 14.2.1 and 14.2.3 compare as equal.
    if (g_sysVersionCompareLevel.load() == 1 && a.patch != b.patch)
        return a.patch > b.patch ? 1 : -1;
    return 0;
}

QString ICommon::systemVersionString() { return QVSystemVersionString(); }
qint64 ICommon::systemVersion() { return QVSystemVersion(); }
// The leading :: is needed: inside the member, the plain name finds the member itself, which takes
// no code.
bool ICommon::isMountainLionOrHigher() { return ::isMountainLionOrHigher(QVSystemVersion()); }
// There is no sandbox here: folder permissions never need security-scoped bookmarks.
bool ICommon::isSandBoxBookmarkAvailable() { return false; }
bool ICommon::isCatalinaCurrent() { return ::isCatalina(QVSystemVersion()); }
bool ICommon::isBigSurCurrent() { return ::isBigSur(QVSystemVersion()); }
bool ICommon::isMonterey() { return ::isMonterey(QVSystemVersion()); }
bool ICommon::isHigherMonterey() { return ::isHigherMonterey(QVSystemVersion()); }
bool ICommon::isLowerCatalina() { return ::isLowerCatalina(QVSystemVersion()); }

// Code 0 gives an empty text. Codes below 101000 and from 140000 up, the default code among them,
// give "Unknown".
QString ICommon::systemName(qint64 code)
{
    if (code == 0)
        return QString(QLatin1String(""));
    if (code >= 101000 && code < 101400)
        return QStringLiteral("< Mojave");
    if (code >= 101400 && code < 101500)
        return QStringLiteral("Mojave");
    if (code >= 101500 && code < 101600)
        return QStringLiteral("Catalina");
    if (code >= 101600 && code < 120000)
        return QStringLiteral("Big Sur");
    if (code >= 120000 && code < 130000)
        return QStringLiteral("Monterey");
    if (code >= 130000 && code < 140000)
        return QStringLiteral("Ventura");
    return QStringLiteral("Unknown");
}

// ---------------------------------------------------------------------------------------------
// Size texts

QString ICommon::sizeDescriptionWithFileSize(quint64 bytes)
{
    // Below one binary megabyte the size is rounded up to whole units of 1024 bytes: 1 byte shows
    // as "1 KB" and 1025 bytes as "2 KB". The result is at most 1024, so the cast to int cannot
    // overflow.
    if (bytes < 1048576)
        return QVCFormat("%i KB", static_cast<int>((bytes + 1023) / 1024));
    return QVCFormat("%.1f MB", static_cast<double>(bytes) / 1048576.0);
}

QString ICommon::sizeConvertToReadableString(quint64 bytes)
{
    // Units are powers of 1000 here, unlike sizeDescriptionWithFileSize: 1500 bytes gives "1.50
    // KB". The unit is chosen before rounding, so 999999 bytes shows as "1000.00 KB" and not as
    // "1.00 MB".
    const double value = static_cast<double>(bytes);
    if (bytes <= 999ULL)
        return QVCFormat("%.0lf B", value);
    if (bytes <= 999999ULL)
        return QVCFormat("%.2lf KB", value / 1000.0);
    if (bytes <= 999999999ULL)
        return QVCFormat("%.2lf MB", value / 1000000.0);
    if (bytes < 1000000000000ULL)
        return QVCFormat("%.2lf GB", value / 1000000000.0);
    return QVCFormat("%.2lf TB", value / 1000000000000.0);
}

QString ICommon::doubleSizeConvertToReadableString(double bytes)
{
    // The same steps for sizes held as double. A negative size falls into this first branch and is
    // printed in bytes: -5000 gives "-5000 B".
    if (bytes < 1000.0)
        return QVCFormat("%.0lf B", bytes);
    if (bytes < 1000000.0)
        return QVCFormat("%.2lf KB", bytes / 1000.0);
    if (bytes < 1000000000.0)
        return QVCFormat("%.2lf MB", bytes / 1000000.0);
    if (bytes < 1000000000000.0)
        return QVCFormat("%.2lf GB", bytes / 1000000000.0);
    return QVCFormat("%.2lf TB", bytes / 1000000000000.0);
}

QString ICommon::spaceToString(double bytes)
{
    // One decimal, and gigabytes are the largest unit: 2.5e12 bytes gives "2500.0 GB".
    if (bytes < 1000.0)
        return QVCFormat("%.0lf B", bytes);
    if (bytes < 1000000.0)
        return QVCFormat("%.1lf KB", bytes / 1000.0);
    if (bytes < 1000000000.0)
        return QVCFormat("%.1lf MB", bytes / 1000000.0);
    return QVCFormat("%.1lf GB", bytes / 1000000000.0);
}

QString ICommon::distributionName(const QString& osReleasePath)
{
    // A path passed in replaces both standard places; it is not tried in addition to them.
    const QStringList paths = osReleasePath.isEmpty()
                                  ? QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}
                                  : QStringList{osReleasePath};
    // A small text file of KEY=value lines, the values optionally quoted.
    constexpr qint64 kMaxSize = 64 * 1024;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Folders, devices and oversized files are skipped, and the next path gets its turn.
        if (!info.isFile() || info.size() > kMaxSize)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QMap<QString, QString> values;
        // The read is capped as well, because the file may have grown since its size was checked.
        for (const QByteArray& raw : file.read(kMaxSize).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // Comments, lines without "=" and lines with nothing before it hold no usable key.
            if (line.startsWith(QLatin1Char('#')) || equals <= 0)
                continue;
            QString value = line.mid(equals + 1).trimmed();
            // Quotes go only as a matching pair. The length test keeps a value that is a single
            // quote character from counting as both ends of a pair.
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            // When a key appears twice, the later line wins.
            values.insert(line.left(equals), value);
        }
        if (!values.value(QStringLiteral("PRETTY_NAME")).isEmpty())
            return values.value(QStringLiteral("PRETTY_NAME"));
        // Either part may be missing; the trim then removes the joining space. With neither, the
        // next path is tried, and "Linux" is the last resort.
        const QString name = QStringList{values.value(QStringLiteral("NAME")), values.value(QStringLiteral("VERSION"))}
                                 .join(QLatin1Char(' '))
                                 .trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Linux");
}

QString ICommon::systemDescription(const QString& osReleasePath)
{
    // One arg() call with all the texts replaces the places in a single pass, so a "%2" inside a
    // distribution name would stay as it is.
    return QStringLiteral("%1, kernel %2, %3, Qt %4")
        .arg(distributionName(osReleasePath), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
             QString::fromLatin1(qVersion()));
}

QString ICommon::fileKindOrSizeString(bool isPackage, bool isFolder, quint64 bytes)
{
    // Tested before the folder flag, so an item with both flags set is shown as a bundle.
    if (isPackage)
        return QVLocalized("Bundle");
    if (isFolder)
        return QStringLiteral("--");
    // A whole number of bytes below a thousand (most files of a big tree) is written without the
    // formatter: the same text, at a fraction of the cost.
    if (bytes < 1000)
        return QString::number(bytes) + QLatin1String(" B");
    return spaceToString(double(bytes));
}

// ---------------------------------------------------------------------------------------------
// Date texts

QString ICommon::generalStringFromDateTime(const QDateTime& date)
{
    if (isNoDate(date))
        return {};
    // The fixed locale keeps the month names English whatever language the user has set, and the
    // result looks like "5 Nov 2023, 09:07:03".
    static const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
    return gb.toString(date.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm:ss"));
}

QString ICommon::generalStringFromSecsSinceEpoch(qint64 secs)
{
    // The local offset is looked up once per quarter of an hour (the steps in which clocks change);
    // a quarter in which it changes is told the slow way. The text is the one the format above gives.
    constexpr qint64 kQuarter = 900;
    static qint64 knownQuarter = std::numeric_limits<qint64>::min();
    static int knownOffset = 0;
    static bool knownSteady = false;
    static QString months[12];
    // Rounds down for times before 1970 too: -1 gives (-1 - 900 + 1) / 900 = -1. Plain division
    // would give 0 and put it in the quarter that starts at the epoch.
    const qint64 quarter = secs >= 0 ? secs / kQuarter : (secs - kQuarter + 1) / kQuarter;
    if (quarter != knownQuarter) {
        knownQuarter = quarter;
        // The offset is taken at the first and the last second of the quarter. If the two differ,
        // the clocks change somewhere between them and one offset cannot serve the whole quarter.
        const int first = QDateTime::fromSecsSinceEpoch(quarter * kQuarter).offsetFromUtc();
        const int last = QDateTime::fromSecsSinceEpoch(quarter * kQuarter + kQuarter - 1).offsetFromUtc();
        knownOffset = first;
        knownSteady = first == last;
    }
    // 0 means "no date" here as it does in isNoDate, so both ways of making the text agree.
    if (secs == 0)
        return {};
    if (!knownSteady)
        return generalStringFromDateTime(QDateTime::fromSecsSinceEpoch(secs));
    if (months[0].isEmpty()) {
        static const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
        for (int m = 0; m < 12; ++m)
            months[m] = gb.monthName(m + 1, QLocale::ShortFormat);
    }
    // Adding the offset and reading the sum as UTC gives the local wall-clock time without another
    // zone lookup. With secs 1700000000 and an offset of 3600 the sum 1700003600 reads as 14 Nov
    // 2023, 23:13:20.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs + knownOffset, QTimeZone::utc());
    const QDate day = local.date();
    const QTime time = local.time();
    // Written digit by digit into one buffer (a row of a big tree asks for it every time it is drawn).
    QString text;
    text.reserve(24);
    // Writes exactly two digits and is right only for 0 to 99; 7 becomes "07".
    auto two = [&text](int value) {
        text.append(QLatin1Char(char('0' + value / 10)));
        text.append(QLatin1Char(char('0' + value % 10)));
    };
    // The day has no leading zero, as "d" in the format of generalStringFromDateTime asks.
    if (day.day() >= 10)
        two(day.day());
    else
        text.append(QLatin1Char(char('0' + day.day())));
    text.append(QLatin1Char(' '));
    text.append(months[day.month() - 1]);
    text.append(QLatin1Char(' '));
    // Within this range both halves of the year fit the two-digit writer: 2023 is written as 20
    // and 23. Other years go through the general number conversion.
    if (day.year() >= 0 && day.year() <= 9999) {
        two(day.year() / 100);
        two(day.year() % 100);
    } else {
        text.append(QString::number(day.year()).rightJustified(4, QLatin1Char('0')));
    }
    text.append(QLatin1String(", "));
    two(time.hour());
    text.append(QLatin1Char(':'));
    two(time.minute());
    text.append(QLatin1Char(':'));
    two(time.second());
    return text;
}

QString ICommon::localShortlStringFromDateTime(const QDateTime& date)
{
    if (isNoDate(date))
        return {};
    // Uses the default locale, so the order and separators vary, unlike the fixed formats around
    // it.
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString ICommon::localStringFromDateTime(const QDateTime& date)
{
    if (isNoDate(date))
        return {};
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The text ends with a space on purpose of the format, as in "Nov 14, 2023, 11:13:20 PM ".
    return us.toString(date.toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm:ss AP")) + QLatin1Char(' ');
}

QByteArray ICommon::generalUTF8StringFromDateTime(const QDateTime& date)
{
    if (isNoDate(date))
        return {};
    // For a four-digit year this is 20 characters, the trailing space included.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8();
}

bool ICommon::generalUTF8StringFromDateTimeToBuffer(const QDateTime& date, char* buffer, size_t size)
{
    const QByteArray text = generalUTF8StringFromDateTime(date);
    // 21 bytes are the 20 characters and the terminator. That much is demanded even for "no date",
    // which otherwise succeeds with an empty text. On failure the buffer is left untouched.
    if (!buffer || size < 21 || size_t(text.size()) + 1 > size)
        return false;
    memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return true;
}

bool ICommon::localUTF8StringFromDateTimeToBuffer(const QDateTime& date, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    QByteArray text;
    // "No date" leaves the text empty, and one byte for the terminator is then enough; there is no
    // 21-byte minimum here.
    if (!isNoDate(date)) {
        const QLocale locale;
        const QDateTime local = date.toLocalTime();
        // The long time format is used because it shows seconds, and its zone part is taken out
        // first. The length depends on the locale, so the size can be checked only after the text
        // is built.
        text = (locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                + locale.toString(local.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)))
                + QLatin1Char(' '))
                   .toUtf8();
    }
    if (size_t(text.size()) + 1 > size)
        return false;
    memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return true;
}

// ---------------------------------------------------------------------------------------------
// Main preferences

QString ICommon::mainPrefsPath()
{
    return IPathUtil::currentWorkspacePath() + QLatin1Char('/') + QLatin1String(cnsQVPrefsFileName);
}

ICommon::PrefsFileState ICommon::loadMainPrefs(QVariantMap* prefs, QString* error)
{
    // g_prefsLock must not be taken in here: saveMainPrefValues calls this while holding it, and a
    // QMutex locked twice by one thread deadlocks.
    QVariantMap dict;
    const QString path = mainPrefsPath();
    const QFileInfo info(path);
    PrefsFileState state = PrefsFileState::Ok;
    // exists() follows links, so a link with a missing target looks absent. The second test sends
    // it on to the read, and when that fails the state is Unreadable and not Missing, which keeps
    // a save from writing there.
    if (!info.exists() && !info.isSymLink()) {
        state = PrefsFileState::Missing;
    } else if (!platform::PropertyList::readDictionary(path, &dict, error)) {
        state = PrefsFileState::Unreadable;
        // Whatever a failed read left behind is dropped, so callers get either the whole
        // dictionary or an empty one.
        dict.clear();
    }
    if (prefs)
        *prefs = dict;
    return state;
}

QVariant ICommon::loadMainPrefValueForKey(const QString& key)
{
    QVariantMap prefs;
    // A missing file, an unreadable one and an absent key all give the same invalid value.
    if (loadMainPrefs(&prefs) != PrefsFileState::Ok)
        return {};
    return prefs.value(key);
}

bool ICommon::loadMainPrefValueForKeyToBool(const QString& key, bool* value)
{
    const QVariant v = loadMainPrefValueForKey(key);
    // False means "no number stored"; *value then keeps what the caller put there, which can serve
    // as its default.
    if (!isNumber(v))
        return false;
    // Any number other than zero counts as true, 0.5 included.
    if (value)
        *value = v.typeId() == QMetaType::Bool ? v.toBool() : v.toDouble() != 0.0;
    return true;
}

bool ICommon::loadMainPrefValueForKeyToInt(const QString& key, qint64* value)
{
    const QVariant v = loadMainPrefValueForKey(key);
    if (!isNumber(v))
        return false;
    // The stored number is brought to 32 bits, the width saveMainPrefIntValueForKey writes.
    if (value)
        *value = asInt32(v);
    return true;
}

bool ICommon::saveMainPrefValues(const QVariantMap& values, QString* error)
{
    if (values.isEmpty()) {
        if (error)
            *error = tr("Nothing to save");
        return false;
    }
    // All values are checked before the file is touched, so one bad value means that none of them
    // is saved.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().isValid() || it.value().isNull()) {
            if (error)
                *error = QVFormat(tr("No value for the key \"%@\""), it.key());
            return false;
        }
    }
    // Held from the read to the end of the write. If it were taken for the write alone, two savers
    // could start from the same contents and the second would drop the keys of the first.
    QMutexLocker lock(&g_prefsLock);
    QVariantMap prefs;
    QString reason;
    // Missing is no error: the save then starts from an empty dictionary.
    const PrefsFileState state = loadMainPrefs(&prefs, &reason);
    const QString path = mainPrefsPath();
    if (state == PrefsFileState::Unreadable) {
        // Writing now would replace every other setting with the few keys we hold: keep the file.
        const QString text = QVFormat(
            tr("The preferences file \"%@\" cannot be read (%@). It was left unchanged and the settings were not saved."),
            path, reason);
        qWarning("%s", qUtf8Printable(text));
        QVUtilLog("%@", text);
        if (error)
            *error = text;
        return false;
    }
    // Merges into what was read: existing keys are replaced and keys not named in values survive.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        prefs.insert(it.key(), it.value());
    QString writeError;
    if (!platform::PropertyList::writeFile(path, prefs, platform::PropertyList::Format::Xml, &writeError)) {
        if (error)
            *error = writeError;
        return false;
    }
    return true;
}

bool ICommon::saveMainPrefValueForKey(const QVariant& value, const QString& key, QString* error)
{
    // Also refuses an empty key, which saveMainPrefValues does not check.
    if (!value.isValid() || value.isNull() || key.isEmpty()) {
        if (error)
            *error = tr("Nothing to save");
        return false;
    }
    return saveMainPrefValues(QVariantMap{{key, value}}, error);
}

bool ICommon::saveMainPrefBoolValueForKey(bool value, const QString& key, QString* error)
{
    return saveMainPrefValueForKey(QVariant(value), key, error);
}

bool ICommon::saveMainPrefIntValueForKey(qint64 value, const QString& key, QString* error)
{
    // Cut to 32 bits before saving, so 4294967297 is stored as 1.
    return saveMainPrefValueForKey(QVariant(qint64(static_cast<qint32>(value))), key, error);
}

// ---------------------------------------------------------------------------------------------
// Command lines for the logs

QString ICommon::commandLineFromArgsArray(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    // The test looks at the end of the first argument, so a full path to the tool matches as well.
    // {"/usr/bin/openssl", "enc", "pass:x"} gives "  /usr/bin/openssl  enc  *********". Only the
    // last position is masked, so the password source has to stay there.
    const bool masked = arguments.first().endsWith(QLatin1String("openssl"));
    QString line = QLatin1String("");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        line += QStringLiteral("  ");
        // The last argument of openssl is its password source: never in a log.
        line += (masked && i == arguments.size() - 1) ? QStringLiteral("*********") : arguments.at(i);
    }
    return line;
}

QString ICommon::scriptLineFromArgsArray(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    QString line = QLatin1String("");
    for (const QString& argument : arguments) {
        line += QStringLiteral("  ");
        if (argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1String("\\ ")))
            line += QLatin1Char('"') + argument + QLatin1Char('"');
        else
            line += argument;
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// Tool runs

namespace {

// Keeps "did not start" apart from "started and printed nothing"; error describes a failed start,
// not the tool's exit.
struct ToolResult {
    bool started = false;
    QByteArray output;
    QString error;
};

// Runs a tool from its argument array and waits for its end; its exit status does not matter here.
// Error output is merged into the answer, or left to ours as a pipe stream left it.
ToolResult icommonRunTool(const QStringList& arguments, bool mergeErrorOutput)
{
    // The first argument is the program, so the list must not be empty; the callers check that.
    platform::ProcessRequest procRequest(arguments.first(), arguments.mid(1));
    procRequest.outputMode = mergeErrorOutput ? platform::ProcessRequest::OutputMode::Merged
                                       : platform::ProcessRequest::OutputMode::ErrorToParent;
    const platform::RunResult run = platform::ProcessRunner::run(procRequest);
    ToolResult result;
    result.started = run.started();
    result.output = run.out;
    result.error = run.startError;
    return result;
}

} // namespace

QString ICommon::runCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    // Error output is kept out of the answer, since getInfoByCommand parses that answer as a
    // property list.
    const ToolResult result = icommonRunTool(arguments, false);
    if (!result.started)
        return {};
    QStringList lines;
    // Lines of any length are kept whole; CR LF and LF end a line.
    for (QByteArray line : result.output.split('\n')) {
        // Splitting at LF leaves the CR of a CR LF pair at the end of the line. Empty lines are
        // dropped afterwards, so "a\r\n\r\nb\n" comes back as "a" and "b" joined by one LF.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    }
    if (lines.isEmpty())
        return {};
    return lines.join(QLatin1Char('\n'));
}

QVariant ICommon::getInfoByCommand(const QStringList& arguments)
{
    const QString output = runCommand(arguments);
    // No output, a tool that did not start and output that does not parse all give an invalid
    // value.
    if (output.isEmpty())
        return {};
    QVariant value;
    if (!platform::PropertyList::fromData(output.toUtf8(), &value))
        return {};
    return value;
}

bool ICommon::scanDiskBSDNameDiskS(const QString& bsdName, qint64* disk, qint64* slice)
{
    if (!disk || !slice)
        return false;
    // The whole name has to match: "disk3s1" gives 3 and 1, while "disk3", "disk3s1s1" and
    // "/dev/disk3s1" are refused.
    static const QRegularExpression re(QStringLiteral("^disk(\\d+)s(\\d+)$"));
    const QRegularExpressionMatch m = re.match(bsdName);
    if (!m.hasMatch())
        return false;
    // The pattern puts no limit on the number of digits, so a number too big for 64 bits fails
    // here. Both outputs are set only after both numbers parsed.
    bool okDisk = false, okSlice = false;
    const qint64 d = m.captured(1).toLongLong(&okDisk);
    const qint64 s = m.captured(2).toLongLong(&okSlice);
    if (!okDisk || !okSlice)
        return false;
    *disk = d;
    *slice = s;
    return true;
}

QString QVContainerForVolume(const QString& bsdName)
{
    QString name = bsdName;
    // The scan takes bare names only. "/dev/disk3s1" becomes "disk3s1" and the answer is "disk3";
    // a name without a slice gives an empty text.
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    qint64 disk = 0, slice = 0;
    if (!ICommon::scanDiskBSDNameDiskS(name, &disk, &slice))
        return {};
    return QStringLiteral("disk%1").arg(disk);
}

QString ICommon::getStringWithRoleForBSDName(const QString& bsdName)
{
    qint64 disk = 0, slice = 0;
    // The scan accepts slice 0, but this lookup takes only slices from 1 up.
    if (!scanDiskBSDNameDiskS(bsdName, &disk, &slice) || slice < 1)
        return {};
    const QString tool = platform::Bundle::main().pathForResource(QStringLiteral("diskutil"));
    if (tool.isEmpty())
        return {};
    // Only the parsed numbers reach the tool; the lines are picked here, as the old pipeline's greps did.
    const QString output = runCommand({tool, QStringLiteral("apfs"), QStringLiteral("list"), QStringLiteral("disk%1").arg(disk)});
    const QString volume = QStringLiteral("disk%1s%2").arg(disk).arg(slice);
    QStringList picked;
    // Only lines that hold both the volume name and "Role" are kept, in the order the tool printed
    // them.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.contains(volume) && line.contains(QLatin1String("Role")))
            picked.append(line);
    }
    if (picked.isEmpty())
        return {};
    return picked.join(QLatin1Char('\n'));
}

QString ICommon::runCommand2(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    // Output and error output come back together and unprocessed, blank lines included. Whether
    // the tool started is not reported.
    const ToolResult result = icommonRunTool(arguments, true);
    return QString::fromUtf8(result.output);
}

QString ICommon::runCommand3(const QStringList& arguments, QString* error)
{
    // Cleared first, so a message from an earlier call cannot be taken for a failure of this one.
    if (error)
        error->clear();
    // This case answers in the returned text and leaves *error empty; a failed start does the
    // opposite.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return QStringLiteral("Empty command");
    const ToolResult result = icommonRunTool(arguments, false);
    if (!result.started) {
        if (error)
            *error = QStringLiteral("Failed to run command: ") + result.error;
        return {};
    }
    return QString::fromUtf8(result.output);
}

// ---------------------------------------------------------------------------------------------
// Process table

int GetBSDProcessList(QList<platform::ProcessRecord>* processes)
{
    // Follows the errno style, where 0 is success, which is how getBSDProcessList reads the
    // result.
    if (!processes)
        return EINVAL;
    return platform::ProcessTable::read(processes);
}

QVariantList ICommon::getBSDProcessList()
{
    QList<platform::ProcessRecord> processes;
    QVariantList list;
    // A failed read gives an empty list, with no separate sign of the error.
    if (GetBSDProcessList(&processes) != 0)
        return list;
    for (const platform::ProcessRecord& p : processes) {
        QVariantMap entry;
        entry.insert(QStringLiteral("processID"), qint64(p.pid));
        entry.insert(QStringLiteral("processName"), p.name);
        // Without known ids the key is left out and not set to 0, because 0 is the id of root.
        if (p.hasUserIds) {
            entry.insert(QStringLiteral("userID"), quint64(p.effectiveUserId));
            const QString user = platform::UserAccount::userNameForId(p.effectiveUserId);
            // An id with no account name keeps its userID entry but gets no userName.
            if (!user.isEmpty())
                entry.insert(QStringLiteral("userName"), user);
        }
        list.append(entry);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Small services

int ICommon::currentFunctionKit() { return g_currentFunctionKit.load(); }
void ICommon::setCurrentFunctionKit(int kit) { g_currentFunctionKit = kit; }

QString ICommon::attrFileNameFromFilePath(const QString& path)
{
    // "/a/b.txt" becomes "/a/._b.txt". A bare "b.txt" becomes "./._b.txt", so the result holds a
    // folder part either way.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("./._") + path;
    return path.left(slash + 1) + QStringLiteral("._") + path.mid(slash + 1);
}

QString ICommon::realHomeDirectory() { return IPathUtil::realHomeDirectory(); }

// The flag goes one way: nothing sets it back to false, so isBeforePocjatok stays false from the
// first call on.
void ICommon::setPpochatok() { g_pochatok = true; }
bool ICommon::isBeforePocjatok() { return !g_pochatok.load(); }

QString ICommon::isAppInstalled(const QString& bundleIdentifier)
{
    // The identifier becomes part of a file name below, and a slash in it would point into some
    // other folder.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return {};
    // Applications are known to the desktop by their entries "<identifier>.desktop".
    QStringList folders{IPathUtil::dataHomeDirectory()};
    // The user's own data folder is already first in the list, so an entry there is found before a
    // system-wide one. An unset or empty variable falls back to the two usual system folders.
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    const QString dataDirs = dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : QString::fromLocal8Bit(dirs);
    folders += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QString entry = folder + QStringLiteral("/applications/") + bundleIdentifier + QStringLiteral(".desktop");
        if (QFileInfo(entry).isFile())
            return entry;
    }
    return {};
}

// On this platform that means an entry called "com.apple.Photos.desktop" in one of the
// applications folders.
bool ICommon::isPhotosInstalled() { return !isAppInstalled(QStringLiteral("com.apple.Photos")).isEmpty(); }
bool ICommon::isiPhotoInstalled() { return !isAppInstalled(QStringLiteral("com.apple.iPhoto")).isEmpty(); }

bool ICommon::containsStringSubstring(const QString& text, const QString& part)
{
    // Only the text is turned to upper case, so part has to be passed in capitals: "HD" is found
    // in "Macintosh hd", "hd" is not.
    return text.toUpper().contains(part);
}

void ICommon::processEventsFunc()
{
    // A pass for a wait that expects any event (no product code uses it), never one inside a tool's
    // output or end.
    if (!QCoreApplication::instance() || platform::ProcessWatcher::isHandingOn())
        return;
    // Handlers of any kind may run before this returns, so callers must expect their own state to
    // have changed.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------------------------------------
// Free helpers

QString shieldingCharactersForRsyncExcludeList(const QString& pattern)
{
    // rsync reads a pattern literally unless it holds a wildcard; only then are backslashes escapes.
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')) && !pattern.contains(QLatin1Char('[')))
        return pattern;
    // With a wildcard present the pattern a*[1]\b becomes a\*\[1]\\b. The "]" needs no backslash,
    // since it has no special meaning once its "[" is escaped.
    QString out;
    out.reserve(pattern.size() * 2);
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

namespace {
// Both escape_str and unescape_str go by this one list, which keeps them inverse to each other.
// The backslash has to stay in it, or a backslash in the source could not be told from an added
// one.
constexpr char kEscaped[] = {' ', '!', '"', '(', ')', '<', '>', '\\', '`', '~'};
bool isEscaped(char c)
{
    for (char e : kEscaped) {
        if (c == e)
            return true;
    }
    return false;
}
} // namespace

QByteArray escape_str(const QByteArray& source)
{
    QByteArray out;
    out.reserve(source.size() * 2);
    for (char c : source) {
        if (isEscaped(c))
            out.append('\\');
        out.append(c);
    }
    return out;
}

QByteArray unescape_str(const QByteArray& source)
{
    QByteArray out;
    out.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const char c = source.at(i);
        // A backslash is dropped only before a character of the list; before any other character,
        // or at the very end, it is kept as ordinary text.
        if (c == '\\' && i + 1 < source.size() && isEscaped(source.at(i + 1))) {
            // Steps past the escaped character as well. Otherwise the second of two backslashes
            // would be read again as the start of another escape.
            out.append(source.at(++i));
            continue;
        }
        out.append(c);
    }
    return out;
}

int appleScriptExecute(const QString& script)
{
    Q_UNUSED(script);
    return -1;
}

double QVSecCount()
{
    // While a test clock is installed, waits follow it.
    platform::Clock& clock = platform::Clock::current();
    // Test time counts from 1970 and steady time from an arbitrary start, so values taken before
    // and after a test clock is installed cannot be compared.
    if (&clock != &platform::Clock::systemClock())
        return double(clock.now().toMSecsSinceEpoch()) / 1000.0;
    // The steady clock does not jump when the system time is set, so a wait keeps its length. Only
    // differences between two calls mean anything.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// ---------------------------------------------------------------------------------------------
// Images of the project lists

namespace {

struct StatusImages {
    QIcon ok;
    QIcon warn;
    QIcon error;
};

StatusImages& statusImages()
{
    // The holder is created once and never deleted, so no static destructor touches icons after
    // the application has gone. The routine registered below empties it at shutdown, and the
    // getters return null icons from then on.
    static StatusImages* images = [] {
        auto* held = new StatusImages;
        // Pixmaps go before the application that made them does.
        qAddPostRoutine([] { statusImages() = StatusImages(); });
        return held;
    }();
    return *images;
}

} // namespace

void ICommon::loadGraphics()
{
    for (const char* name : {"CloneStatus_ok", "CloneStatus_warning", "CloneStatus_error", "blankImage"})
        setImageNamed(QLatin1String(name), QIcon());
    StatusImages& images = statusImages();
    images.ok = imageNamed(QStringLiteral("CloneStatus_ok"));
    images.warn = imageNamed(QStringLiteral("CloneStatus_warning"));
    images.error = imageNamed(QStringLiteral("CloneStatus_error"));
    // A single transparent pixel, registered by name so that imageForSyncType finds it for types
    // without an arrow. Making a pixmap needs a running GUI application, so loadGraphics cannot be
    // called before there is one.
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    setImageNamed(QStringLiteral("blankImage"), QIcon(blank));
}

// A copy of the icon is returned, so callers that took one before loadGraphics keep the empty
// icon.
QIcon ICommon::cloneParamStatusIcon_ok() { return statusImages().ok; }
QIcon ICommon::cloneParamStatusIcon_warn() { return statusImages().warn; }
QIcon ICommon::cloneParamStatusIcon_error() { return statusImages().error; }

QIcon ICommon::imageForSyncType(int type)
{
    // Types not listed below, 0, 4, 5 and 7 among them, get the transparent image, so their rows
    // show no symbol.
    const char* name = "blankImage";
    switch (type) {
    case 1: name = "sync_arrow_green"; break;
    case 2: name = "sync_arrow_right"; break;
    case 3: name = "sync_arrow_left"; break;
    case 6: name = "sync_arrow_both"; break;
    case 8: name = "hmbClose_Pressed"; break;
    default: break;
    }
    return imageNamed(QLatin1String(name));
}
