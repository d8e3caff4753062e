// The stages that really run for a step, and the key derivations that read older archives, with
// the real openssl, gzip and pigz.
#include "CBArchiveTools.h"

#include "CBArchiveFileName.h"
#include "CBackupContainer.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace CBArchiveTools;

namespace {

QString tarPath() { return CBackupContainer::systemTarPath(); }

// One row of the table: the commands as a step states them, and the stages expected to run in
// their place. The name only labels a failure.
struct ExpandCase {
    const char* name;
    QList<QStringList> stages;
    bool withPassword;
    QList<QStringList> expected; // "@gzip" stands for the compression tool
    // Empty where a stage has no output file of its own. In the first row the compression stage
    // takes over the file that tar was to write.
    QStringList outputFiles;     // per expected stage
};

// The tool's path depends on the machine, so the table holds a marker that is filled in here. The
// list is taken by value, and the table's row stays unchanged.
QStringList withGzip(QStringList arguments)
{
    for (QString& a : arguments) {
        if (a == QLatin1String("@gzip"))
            a = gzipTool();
    }
    return arguments;
}

} // namespace

TEST(CBArchiveTools, ExpandStagesTable)
{
    const QString tar = tarPath();
    const QString ssl = CBackupContainer::opensslPath();
    const QString split = CBackupContainer::splitPath();
    // Tar's own "z" is taken out and a separate compression stage does that work. When building,
    // "-czvvf /d/a.tgz" becomes "-cvvf -" and the new stage after tar gets the file; when
    // restoring, the new stage comes before tar and opens the file itself, unless openssl already
    // feeds it. With a password, openssl is told to read it from descriptor 3, which keeps it off
    // the command line.
    const ExpandCase cases[] = {
        {"build to a file: tar's archive moves to the compression stage",
         {{tar, "-czvvf", "/d/a.tgz", "-T", "/l"}},
         false,
         {{tar, "-cvvf", "-", "-T", "/l"}, {"@gzip", "-6", "-c"}},
         {"", "/d/a.tgz"}},
        {"build through openssl and split",
         {{tar, "-czvvf", "-", "-T", "/l"}, {ssl, "enc", "-e", "-aes-256-cbc"}, {split, "-b", "9", "-a", "3", "-", "/d/a."}},
         true,
         {{tar, "-cvvf", "-", "-T", "/l"},
          {"@gzip", "-6", "-c"},
          {ssl, "enc", "-e", "-aes-256-cbc", "-pass", "fd:3"},
          {split, "-b", "9", "-a", "3", "-", "/d/a."}},
         {"", "", "", ""}},
        {"uncompressed build is left alone",
         {{tar, "-cvvf", "-", "x"}, {split, "-b", "9", "-", "/d/a."}},
         false,
         {{tar, "-cvvf", "-", "x"}, {split, "-b", "9", "-", "/d/a."}},
         {"", ""}},
        {"restore from a file: the compression stage reads it",
         {{tar, "-xzvvf", "/d/a.tgz", "-C", "/t"}},
         false,
         {{"@gzip", "-d", "-c", "--", "/d/a.tgz"}, {tar, "-xvvf", "-", "-C", "/t"}},
         {"", ""}},
        {"restore after openssl, separate options",
         {{ssl, "enc", "-in", "/d/a.tgz.aes256", "-d", "-aes-256-cbc"}, {tar, "-x", "-z", "-v", "--file=-", "-C", "/t"}},
         true,
         {{ssl, "enc", "-in", "/d/a.tgz.aes256", "-d", "-aes-256-cbc", "-pass", "fd:3"},
          {"@gzip", "-d", "-c"},
          {tar, "-x", "-v", "--file=-", "-C", "/t"}},
         {"", "", ""}},
        {"a z after -- is a file name",
         {{tar, "-cvvf", "-", "--", "-z"}},
         false,
         {{tar, "-cvvf", "-", "--", "-z"}},
         {""}},
        {"no password: openssl gets no descriptor option",
         {{ssl, "enc", "-e", "-bf"}},
         false,
         {{ssl, "enc", "-e", "-bf"}},
         {""}},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Stage> stages = expandStages(c.stages, c.withPassword);
        // Must hold before the loop, which indexes c.expected by the position in stages.
        ASSERT_EQ(stages.size(), c.expected.size());
        for (qsizetype i = 0; i < stages.size(); ++i) {
            EXPECT_EQ(stages[i].arguments, withGzip(c.expected[i]));
            // value() returns an empty string past the end of the list, so a row with too few
            // entries fails or passes without reading out of range.
            EXPECT_EQ(stages[i].outputFile, c.outputFiles.value(i));
            // The flag must agree with the "-pass fd:3" arguments compared above: set on openssl
            // stages alone, and only when there is a password.
            EXPECT_EQ(stages[i].password, c.withPassword && isOpensslStage(stages[i].arguments));
        }
    }
}

TEST(CBArchiveTools, PigzWhereInstalledElseGzip)
{
    const QString tool = gzipTool();
    EXPECT_TRUE(tool.endsWith(QLatin1String("/pigz")) || tool.endsWith(QLatin1String("/gzip")));
    // Which tool is right depends on the machine, so the stricter check applies only where pigz is
    // installed at this path.
    if (QFile::exists(QStringLiteral("/usr/bin/pigz"))) {
        EXPECT_EQ(tool, QStringLiteral("/usr/bin/pigz"));
    }
    setGzipToolForTests(QStringLiteral("/usr/bin/gzip"));
    EXPECT_EQ(gzipTool(), QStringLiteral("/usr/bin/gzip"));
    // The tool set above is state outside this test, and ExpandStagesTable asks gzipTool() too, so
    // the test does not leave its own path set.
    setGzipToolForTests(QString());
}

TEST(CBArchiveTools, ArchiveDataSignatures)
{
    // A tar header block is 512 bytes with "ustar" at offset 257. The rest stays zero, checksum
    // included, so the signature alone must be enough.
    QByteArray tarHeader(512, '\0');
    tarHeader.replace(257, 5, "ustar");
    // Gzip data starts with 1f 8b and then 08 for deflate; with 09 as the third byte it is
    // refused. Full length without a signature is not enough, and empty input must give false.
    const struct {
        QByteArray head;
        bool archive;
    } cases[] = {
        {QByteArray::fromHex("1f8b0800"), true},
        {QByteArray::fromHex("1f8b09"), false},
        {tarHeader, true},
        {QByteArray(512, 'x'), false},
        {QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeArchiveData(c.head), c.archive) << c.head.left(8).toHex().toStdString();
}

// Archives written by the older key derivations (and by the current one) are each read with the
// derivation that made them; a wrong password finds none.
TEST(CBArchiveTools, ProbeFindsTheDerivationThatWroteTheArchive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/f.txt"), QByteArray(70000, 'q')));
    const QString tgz = dir.filePath(QStringLiteral("a.tgz"));
    ASSERT_TRUE(testsupport::runTool(tarPath(), {QStringLiteral("-czf"), tgz, QStringLiteral("-C"), dir.path(),
                                                 QStringLiteral("src")}));
    // The same folder without compression. Gzip data shows itself in its first three bytes, a tar
    // only at offset 257, so the probe has to recognise both kinds after decryption.
    const QString tarFile = dir.filePath(QStringLiteral("a.tar"));
    ASSERT_TRUE(testsupport::runTool(tarPath(), {QStringLiteral("-cf"), tarFile, QStringLiteral("-C"), dir.path(),
                                                 QStringLiteral("src")}));

    const struct {
        const char* name;
        quint32 method;
        // Rows that leave this empty rely on the installed openssl hashing the password with
        // SHA-256 by default; another default would make them fail.
        QStringList writeOptions; // as older versions wrote them
        QString input;
        CBKeyDerivation expected;
    } cases[] = {
        {"md5, AES-128", cmAES128, {"-md", "md5"}, tgz, CBKeyDerivation::Md5},
        {"OpenSSL 3 default, AES-256", cmAES256, {}, tgz, CBKeyDerivation::Sha256},
        {"slow derivation, triple DES, tar data", cmTripleDES, keyDerivationArguments(CBKeyDerivation::Pbkdf2), tarFile,
         CBKeyDerivation::Pbkdf2},
        {"Blowfish, md5", cmBlowfish, {"-md", "md5"}, tgz, CBKeyDerivation::Md5},
        {"Blowfish, OpenSSL 3 default", cmBlowfish, {}, tarFile, CBKeyDerivation::Sha256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes over the same file, so the probe must finish with it before the next row
        // starts.
        const QString encrypted = dir.filePath(QStringLiteral("enc.bin"));
        QProcess openssl;
        openssl.start(CBackupContainer::opensslPath(),
                      QStringList{QStringLiteral("enc"), QStringLiteral("-e")} + cipherArguments(c.method)
                          + c.writeOptions
                          + QStringList{QStringLiteral("-salt"), QStringLiteral("-in"), c.input, QStringLiteral("-out"),
                                        encrypted, QStringLiteral("-pass"), QStringLiteral("stdin")});
        ASSERT_TRUE(openssl.waitForStarted());
        // "-pass stdin" reads one line, and the line feed ends the password without being part of
        // it. The probe is therefore given "right horse" alone.
        openssl.write("right horse\n");
        openssl.closeWriteChannel();
        ASSERT_TRUE(openssl.waitForFinished());
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

        // Built from the cipher alone, with no hint of the derivation, which the probe has to
        // find. The arguments come without an input file, so the archive's path is put in at its
        // fixed place first.
        QStringList stage = opensslDecryptArguments(c.method);
        stage.insert(kOpensslArchiveIndex, encrypted);
        const std::optional<CBKeyDerivation> found = probeKeyDerivation(stage, encrypted, "right horse");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(int(*found), int(c.expected));
        // With a wrong key the padding of the last block still looks valid about once in 256
        // tries, and the salt changes on each run. Openssl's exit code alone could not make this
        // hold every time; the decrypted data has to be judged too.
        EXPECT_FALSE(probeKeyDerivation(stage, encrypted, "wrong horse").has_value());
    }
}
