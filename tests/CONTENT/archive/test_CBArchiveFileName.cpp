/*
 * Drives the archive name functions in both directions: a name is built from a method number,
 * project, tar form, cipher and time, then read back and compared field by field. Handwritten
 * names, good and bad, test the parser on its own, and unusable project names test the builder.
 * The last test takes names through the uniqueness search and the stem comparison, then back to a
 * UTC moment across a clock change. The tests share only constants, so they can run in any order.
 */
#include "CBArchiveFileName.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The names are expected to carry these digits as they stand, 2024-03-05_18-30-00. Converting to
// the machine's zone inside makeArchiveFileName would break the tests wherever that zone is not
// UTC.
const QDateTime kBuilt(QDate(2024, 3, 5), QTime(18, 30, 0), Qt::UTC); // wall clock

struct NameCase {
    // Index into CBMethodPrefix. 0 to 2 have a prefix; ExtensionHelpers checks that 3 gives an
    // empty name.
    quint32 method;
    const char* project;
    bool compressed;
    quint32 cipher;
    quint32 volumes; // 0: one file
};

// Every prefix, both tar forms, every cipher, with and without volumes, and names with "_", blanks
// and dots.
std::vector<NameCase> nameCases()
{
    // The loops give 3 methods x 2 tar forms x 2 volume settings x 6 projects = 72 names for each
    // cipher number below cryptMethodCount.
    std::vector<NameCase> cases;
    // The two blanks in "My  Project" must become two underscores, not one. Since "_" also
    // separates the fields of a name, names that contain it check that the parser still finds
    // where the project ends.
    const char* projects[] = {"Plain", "My  Project", "with_under_scores", "a_b c_d", "dots.in.name", "x"};
    for (quint32 method = 0; method < 3; ++method)
        for (bool compressed : {true, false})
            for (quint32 cipher = 0; cipher < cryptMethodCount; ++cipher)
                for (quint32 volumes : {0u, 3u})
                    for (const char* project : projects)
                        cases.push_back({method, project, compressed, cipher, volumes});
    return cases;
}

TEST(ArchiveFileName, GrammarRoundTripsForEveryPrefixExtensionAndName)
{
    for (const NameCase& c : nameCases()) {
        const QString project = QString::fromUtf8(c.project);
        QString name = makeArchiveFileName(c.method, project, c.compressed, c.cipher, kBuilt);
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(name.isEmpty());
        // Put together here without the builder, so that a mistake in it cannot hide. Method 0
        // with "a_b c_d", compressed and without a cipher, gives
        // full_a_b_c_d_2024-03-05_18-30-00_lp.tgz.
        QString expected = QLatin1String(CBMethodPrefix[c.method]) + QLatin1Char('_') +
                           QString(project).replace(QLatin1Char(' '), QLatin1Char('_')) +
                           QStringLiteral("_2024-03-05_18-30-00_lp") +
                           (c.compressed ? QStringLiteral(".tgz") : QStringLiteral(".tar"));
        if (c.cipher != cmNone)
            expected += QLatin1Char('.') + cryptMethodFileExtension(c.cipher);
        EXPECT_EQ(name, expected);
        // The builder knows nothing of volumes, so the count goes on afterwards, here as ".cnt3".
        // Only name gets it: expected stays bare for the stem comparison and the volume name
        // below.
        if (c.volumes)
            name += QLatin1Char('.') + splittedArcCountExt(c.volumes);

        // The folder in front must not end up in the method prefix.
        const auto info = archiveFileNameInfo(QStringLiteral("/some/folder/") + name);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->methodPrefix, QLatin1String(CBMethodPrefix[c.method]));
        // Replacing blanks cannot be undone, because "a b" and "a_b" give the same name. The
        // parser therefore returns the form with underscores.
        EXPECT_EQ(info->projectName, QString(project).replace(QLatin1Char(' '), QLatin1Char('_')));
        EXPECT_EQ(info->year, 2024);
        EXPECT_EQ(info->month, 3);
        EXPECT_EQ(info->day, 5);
        EXPECT_EQ(info->hour, 18);
        EXPECT_EQ(info->minute, 30);
        EXPECT_EQ(info->second, 0);
        EXPECT_TRUE(info->longPath);
        EXPECT_EQ(info->tarExt, c.compressed ? QStringLiteral("tgz") : QStringLiteral("tar"));
        EXPECT_EQ(info->encryptExt, cryptMethodFileExtension(c.cipher));
        EXPECT_EQ(info->splitExt, c.volumes ? QStringLiteral("cnt3") : QString());
        EXPECT_EQ(isFileCompressed(name), c.compressed);
        EXPECT_EQ(getCryptMethodFromFileName(name), c.cipher);
        EXPECT_EQ(isArchiveFileSplited(name), c.volumes != 0);
        // The stem must be the same with and without the volume count, so that a listing and its
        // archive are matched as one build.
        EXPECT_EQ(archiveFileNameStem(name), archiveFileNameStem(expected));

        // Each volume file of a split archive is itself read as an archive name.
        if (c.volumes) {
            // Volumes carry a letter suffix from split in place of the count, "aab" being the
            // second of three-letter suffixes.
            const auto volume = archiveFileNameInfo(expected + QStringLiteral(".aab"));
            ASSERT_TRUE(volume.has_value());
            EXPECT_EQ(volume->second, 0);
            EXPECT_EQ(volume->methodPrefix, info->methodPrefix);
        }
    }
}

TEST(ArchiveFileName, DictionaryHasTheTwelveKeys)
{
    const QVariantMap parsed = archiveFileNameParse(QStringLiteral("incr_My__Name_2024-03-05_18-30-00_lp.tgz.aes256"));
    // value() on a missing key gives an invalid QVariant, which reads as 0 or "". The checks on
    // second and splitExt would pass without their keys, so the size has to be checked as well.
    ASSERT_EQ(parsed.size(), 12);
    EXPECT_EQ(parsed.value("CBMethodPrefix").toString(), "incr");
    EXPECT_EQ(parsed.value("projectName").toString(), "My__Name");
    EXPECT_EQ(parsed.value("year").toInt(), 2024);
    EXPECT_EQ(parsed.value("month").toInt(), 3);
    EXPECT_EQ(parsed.value("day").toInt(), 5);
    EXPECT_EQ(parsed.value("hour").toInt(), 18);
    EXPECT_EQ(parsed.value("minute").toInt(), 30);
    EXPECT_EQ(parsed.value("second").toInt(), 0);
    EXPECT_EQ(parsed.value("tarExt").toString(), "tgz");
    EXPECT_EQ(parsed.value("encryptExt").toString(), "aes256");
    EXPECT_EQ(parsed.value("splitExt").toString(), "");
    EXPECT_TRUE(parsed.value("longPath").toBool());
}

// The fields after archive are compared only where archive is true; refused rows just fill them
// with blanks and zeros.
struct ParseCase {
    const char* name;
    bool archive;
    const char* prefix;
    const char* project;
    int year, month, day, hour, minute, second;
    bool longPath;
};

TEST(ArchiveFileName, ParserTable)
{
    // Blanks and a line feed around a name are ignored, and a missing "_lp" only clears longPath.
    // Hour 24 is accepted, while hour 25, minute 60, month 13, day 32 and year 0000 make the whole
    // name unreadable, as does a long form without a project.
    const ParseCase cases[] = {
        {"full_P_2024-01-02_03-04-05_lp.tar", true, "full", "P", 2024, 1, 2, 3, 4, 5, true},
        {"  full_P_2024-01-02_03-04-05_lp.tar\n", true, "full", "P", 2024, 1, 2, 3, 4, 5, true},
        {"vers_P_2024-01-02_03-04-05.tgz", true, "vers", "P", 2024, 1, 2, 3, 4, 5, false},
        {"full_P_2024-01-02_24-00-00_lp.tar", true, "full", "P", 2024, 1, 2, 24, 0, 0, true},
        {"full_P_2024-13-02_03-04-05_lp.tar", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"full_P_2024-01-32_03-04-05_lp.tar", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"full_P_0000-01-02_03-04-05_lp.tar", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"full_P_2024-01-02_25-04-05_lp.tar", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"full_P_2024-01-02_03-60-05_lp.tar", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"full_2024-01-02_03-04-05.tar", false, "", "", 0, 0, 0, 0, 0, 0, false},
        // Short form: four letters, fourteen digits, at least one more character.
        {"full20240305183000x.tgz", true, "full", "", 2024, 3, 5, 18, 30, 0, false},
        {"incr20240305183000_whatever.tar.bfe", true, "incr", "", 2024, 3, 5, 18, 30, 0, false},
        {"full20240305183000.tgz", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"full20241305183000x.tgz", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"readme.txt", false, "", "", 0, 0, 0, 0, 0, 0, false},
        {"", false, "", "", 0, 0, 0, 0, 0, 0, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = archiveFileNameInfo(QString::fromUtf8(c.name));
        // An assertion, because the fields are read through info next. A mismatch ends the whole
        // test, so later rows are then not tried.
        ASSERT_EQ(info.has_value(), c.archive);
        if (!c.archive)
            continue;
        EXPECT_EQ(info->methodPrefix, QString::fromUtf8(c.prefix));
        // Empty for the short form: in "full20240305183000x" the digits give 2024, 03, 05, 18, 30,
        // 00, and the "x" after them is required but not reported as a project.
        EXPECT_EQ(info->projectName, QString::fromUtf8(c.project));
        EXPECT_EQ(info->year, c.year);
        EXPECT_EQ(info->month, c.month);
        EXPECT_EQ(info->day, c.day);
        EXPECT_EQ(info->hour, c.hour);
        EXPECT_EQ(info->minute, c.minute);
        EXPECT_EQ(info->second, c.second);
        EXPECT_EQ(info->longPath, c.longPath);
    }
}

TEST(ArchiveFileName, ExtensionHelpers)
{
    EXPECT_TRUE(isFileCompressed("a.tgz.aes256"));
    EXPECT_FALSE(isFileCompressed("a.tar.bfe"));
    EXPECT_FALSE(isFileCompressed("a.zip"));
    EXPECT_EQ(extToSplittedArcCount("cnt3"), 3u);
    // Characters after the digits are ignored. No digits, or another extension, gives 0, which
    // therefore means "no volume count".
    EXPECT_EQ(extToSplittedArcCount("cnt12x"), 12u);
    EXPECT_EQ(extToSplittedArcCount("cnt"), 0u);
    EXPECT_EQ(extToSplittedArcCount("aaa"), 0u);
    EXPECT_EQ(extToEncryptionMethod("3des"), quint32(cmTripleDES));
    // Extensions are compared with case, so the upper-case form is not recognised as a cipher.
    EXPECT_EQ(extToEncryptionMethod("AES256"), quint32(cmNone));
    EXPECT_EQ(cryptMethodCipherName(cmAES128), "aes-128-cbc");
    EXPECT_EQ(cryptMethodCipherName(7), QString());
    // The cipher nearest the start of the name wins.
    EXPECT_EQ(getCryptMethodFromFileName("x.bfe.tgz.aes256"), quint32(cmBlowfish));
    EXPECT_TRUE(isArchiveFileSplited("x.tgz.aes256.cnt3"));
    EXPECT_FALSE(isArchiveFileSplited("x.tgz.cnt0"));
    // Method 3 has no prefix. The empty string is how the builder reports that, so callers must
    // test for it before using the name as a path.
    EXPECT_TRUE(makeArchiveFileName(3, "P", true, 0, kBuilt).isEmpty());
}

// A "/" or a control character never reaches a path, and a long name is cut to the file-system
// limit (with room for the volume count of a split archive) at a character boundary.
TEST(ArchiveFileName, ProjectNamesThatCannotBePaths)
{
    const QString hostile = QStringLiteral("../etc/pass\nwd\t\x01x");
    const QString name = makeArchiveFileName(0, hostile, true, cmAES256, kBuilt);
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
    for (QChar ch : name)
        EXPECT_GE(ch.unicode(), 0x20) << name.toStdString();
    ASSERT_TRUE(archiveFileNameInfo(name).has_value());
    // Each forbidden character becomes one underscore: the tab and the \x01 after it give the two
    // before "x". Dots stay, harmless once no "/" is left beside them.
    EXPECT_EQ(archiveFileNameInfo(name)->projectName, QStringLiteral(".._etc_pass_wd__x"));

    // In UTF-8 these take 400, 600 and 608 bytes. The limit counts bytes, so a cut measured in
    // characters would let 200 euro signs through at 600 bytes.
    for (const QString& longName : {QString(400, QLatin1Char('n')), QString(300, QChar(0x00E4)),
                                    QString(200, QChar(0x20AC)) + QStringLiteral("\U0001F600\U0001F600")}) {
        const QString cut = makeArchiveFileName(0, longName, true, cmAES256, kBuilt);
        const QString listed = cut + QStringLiteral(".cnt17566");
        EXPECT_LE(listed.toUtf8().size(), cnsFileNameMaxBytes);
        // Keeps the cut from taking away far more of the name than the limit demands.
        EXPECT_GT(cut.toUtf8().size(), 200);
        // Half of a surrogate pair has no UTF-8 form and would come back as a replacement
        // character, making the two strings differ.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut); // no half character
        const auto info = archiveFileNameInfo(listed);
        ASSERT_TRUE(info.has_value());
        // Only the project may be shortened; the stamp and extensions behind it must survive, or
        // the name could not be parsed.
        EXPECT_TRUE(longName.startsWith(info->projectName));
    }
}

// Europe/Berlin, 27 October 2024: the clocks go back from 03:00 CEST to 02:00 CET, so 02:30 comes
// twice. Two builds at both 02:30 must not share a name.
TEST(ArchiveFileName, RepeatedAutumnHourGivesUniqueNames)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QDateTime firstPass(QDate(2024, 10, 27), QTime(0, 30, 0), Qt::UTC);  // 02:30 CEST
    const QDateTime secondPass(QDate(2024, 10, 27), QTime(1, 30, 0), Qt::UTC); // 02:30 CET

    QStringList built;
    // Captures built by reference, so each call sees the names added before it. Whole stems are
    // compared, which makes a name count as taken whatever its extensions.
    const auto taken = [&](const QString& stem) {
        for (const QString& name : built)
            if (archiveFileNameStem(name) == stem)
                return true;
        return false;
    };
    built << makeUniqueArchiveFileName(0, "P", true, 0, firstPass, berlin, taken);
    // Local time is 02:30:00 again and that stem is taken, so the stamp moves on one second to
    // 02-30-01. The third build finds both taken and ends at 02-30-02.
    built << makeUniqueArchiveFileName(0, "P", true, 0, secondPass, berlin, taken);
    built << makeUniqueArchiveFileName(0, "P", true, 0, secondPass, berlin, taken);
    EXPECT_EQ(built.at(0), "full_P_2024-10-27_02-30-00_lp.tgz");
    EXPECT_EQ(built.at(1), "full_P_2024-10-27_02-30-01_lp.tgz");
    EXPECT_EQ(built.at(2), "full_P_2024-10-27_02-30-02_lp.tgz");
    // The stem of one never starts the name of another (retention deletes by stem).
    for (const QString& a : built)
        for (const QString& b : built)
            if (a != b) {
                EXPECT_FALSE(b.startsWith(archiveFileNameStem(a) + QLatin1Char('.'))) << a.toStdString();
            }

    // Reading the stamp back: the file's time picks the right one of the two moments.
    const auto info = archiveFileNameInfo(built.at(0));
    ASSERT_TRUE(info.has_value());
    // The stamp 02:30:00 fits both 00:30 and 01:30 UTC. A file time of 00:30:40 selects the first
    // and 01:30:40 the second; without a valid file time the earlier one is taken.
    EXPECT_EQ(archiveStampToMoment(*info, berlin, firstPass.addSecs(40)), firstPass);
    EXPECT_EQ(archiveStampToMoment(*info, berlin, secondPass.addSecs(40)), secondPass);
    EXPECT_EQ(archiveStampToMoment(*info, berlin, QDateTime()), firstPass);
    // A summer and a winter stamp away from the change.
    CBArchiveNameInfo summer = *info;
    summer.month = 7;
    // Only the month differs, so this is 27 July, 02:30 CEST, two hours ahead of UTC. The December
    // stamp below is one hour ahead and gives 01:30.
    EXPECT_EQ(archiveStampToMoment(summer, berlin, QDateTime()), QDateTime(QDate(2024, 7, 27), QTime(0, 30), Qt::UTC));
    CBArchiveNameInfo winter = *info;
    winter.month = 12;
    EXPECT_EQ(archiveStampToMoment(winter, berlin, QDateTime()), QDateTime(QDate(2024, 12, 27), QTime(1, 30), Qt::UTC));
}

} // namespace
