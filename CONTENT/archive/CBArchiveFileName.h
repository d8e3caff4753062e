#pragma once
// Names of the archive files a project builds, and the parser that takes them apart.
//
//   <prefix>_<project name, blanks as "_">_<%Y-%m-%d_%H-%M-%S>_lp(.tgz|.tar)[.<cipher>][.cnt<n>]
//
// The date is the local wall-clock time of the build. Older archives use the short form: the
// four-letter prefix, fourteen digits of date and time, at least one further character, then the
// extensions. The volumes of a split archive are "<name>.aaa", "<name>.aab", ...; the archive list
// records the set as "<name>.cnt<n>".
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

#include <functional>
#include <optional>

// Encryption method of a project.
enum CBCryptMethod : quint32 {
    cmNone = 0,
    cmBlowfish = 1,
    cmTripleDES = 2,
    cmAES128 = 3,
    cmAES256 = 4,
};

struct CBCryptMethodRow {
    CBCryptMethod method;
    const char* meaning;
    const char* fileExtension; // null for none
    const char* cipherName;    // given to openssl; null for none
};
inline constexpr CBCryptMethodRow cryptMethodTable[] = {
    {cmNone, "none", nullptr, nullptr},
    {cmBlowfish, "Blowfish", "bfe", "bf"},
    {cmTripleDES, "triple DES", "3des", "des3"},
    {cmAES128, "AES-128", "aes128", "aes-128-cbc"},
    {cmAES256, "AES-256", "aes256", "aes-256-cbc"},
};
inline constexpr quint32 cryptMethodCount = sizeof(cryptMethodTable) / sizeof(cryptMethodTable[0]);

// The row's file extension and openssl cipher; empty outside the table and for none.
QString cryptMethodFileExtension(quint32 method);
QString cryptMethodCipherName(quint32 method);

// Method prefixes, indexed by the backup method (0 full, 1 incremental, 2 versions).
inline constexpr const char* CBMethodPrefix[] = {"full", "incr", "vers"};
inline constexpr quint32 CBMethodPrefixCount = 3;

// Keys of the parse result.
inline constexpr const char* cnsArcCBMethodPrefix = "CBMethodPrefix";
inline constexpr const char* cnsArcProjectName = "projectName";
inline constexpr const char* cnsArcYear = "year";
inline constexpr const char* cnsArcMonth = "month";
inline constexpr const char* cnsArcDay = "day";
inline constexpr const char* cnsArcHour = "hour";
inline constexpr const char* cnsArcMinute = "minute";
inline constexpr const char* cnsArcSecond = "second";
inline constexpr const char* cnsArcTarExt = "tarExt";
inline constexpr const char* cnsArcEncryptExt = "encryptExt";
inline constexpr const char* cnsArcSplitExt = "splitExt";
inline constexpr const char* cnsArcLongPath = "longPath";

// What the parser reads off a name.
struct CBArchiveNameInfo {
    QString methodPrefix;
    QString projectName; // as written (blanks already "_"); empty for the short form
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    QString tarExt;
    QString encryptExt;
    QString splitExt;
    bool longPath = false;

    // The stamp as a wall-clock time (hour 24 reads as the next day's midnight).
    QDateTime wallClock() const;
    QVariantMap toDictionary() const;
};

// The parse of a name or path; nothing when it is not an archive name.
std::optional<CBArchiveNameInfo> archiveFileNameInfo(const QString& nameOrPath);
// The same as the twelve-key dictionary; empty when it is not an archive name.
QVariantMap archiveFileNameParse(const QString& nameOrPath);

// The method whose file extension equals ext exactly; 0 when none.
quint32 extToEncryptionMethod(const QString& ext);
// Of the name's extensions that name a cipher, the one nearest the start; 0 when none.
quint32 getCryptMethodFromFileName(const QString& name);
// Reading the extensions backwards, true at "tgz", false at "tar" or when they run out.
bool isFileCompressed(const QString& name);
// The number after "cnt" (its leading digits, 0 for none); 0 for any other extension.
quint32 extToSplittedArcCount(const QString& ext);
// The volume count of the name's last extension is not 0.
bool isArchiveFileSplited(const QString& name);
// "cnt" and the number of volumes.
QString splittedArcCountExt(quint32 volumes);

// Longest name one file may have, in bytes of its UTF-8 form.
inline constexpr int cnsFileNameMaxBytes = 255;

// A project name as it goes into a file name: every blank becomes "_", and so do "/" and control
// characters, so the name is always one path component; cut at a character boundary to maxBytes of
// UTF-8.
QString archiveSafeProjectName(const QString& projectName, int maxBytes = cnsFileNameMaxBytes);
// The same without touching blanks: "/" and control characters become "_", cut to maxBytes.
QString fileNameSafeText(const QString& text, int maxBytes);

// The name of a new archive built at the given local wall-clock time; empty for a method other than
// 0, 1 or 2. The project-name part is cut so that the name with its longest extensions (a volume
// count) stays within the file-name limit.
QString makeArchiveFileName(quint32 method, const QString& projectName, bool useCompression, quint32 cryptMethod,
                            const QDateTime& localTime);

// The same for the moment now, read in zone. A stem ("<prefix>_<name>_<date>_lp") for which taken
// answers true is not used: the stamp then moves on by a second until one is free. So two builds
// in the hour that the clocks repeat in autumn never share a name, and a retention step that deletes
// by an older archive's stem never touches a newer one.
QString makeUniqueArchiveFileName(quint32 method, const QString& projectName, bool useCompression,
                                  quint32 cryptMethod, const QDateTime& now, const QTimeZone& zone,
                                  const std::function<bool(const QString& stem)>& taken);

// An archive name without its extensions: the part before its last "tar" or "tgz" part (the
// name itself when it has none).
QString archiveFileNameStem(const QString& name);
// A name or path without its last extension ("x.tgz.cnt3" -> "x.tgz").
QString withoutLastExtension(const QString& path);

// The moment a parsed stamp names in zone. A wall-clock time that the zone passes twice (autumn) is
// taken as the occurrence nearest hint when hint is valid, else the earlier one; an invalid result
// when the stamp is no valid date.
QDateTime archiveStampToMoment(const CBArchiveNameInfo& info, const QTimeZone& zone, const QDateTime& hint);
