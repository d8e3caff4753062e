/*
 * Builds the argument lists for openssl, gzip and tar, and turns the stages of a step into the
 * processes to start. expandStages takes z out of a tar stage through stripGzip and puts a
 * compression stage beside it, moving the archive's name there; archiveToStageOutput does the like
 * for a tar stage that still names the archive it creates. Decrypting stages are built without a
 * key derivation, which probeKeyDerivation finds by trying each one on the start of the archive.
 * The only shared state is the override of the gzip tool, kept behind a mutex.
 */
#include "CBArchiveTools.h"

#include "CBArchiveFileName.h"
#include "CBackupContainer.h"

#include "platform/ProcessRunner.h"
#include "platform/SecretWipe.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex g_gzipLock;
QString g_gzipOverride;

// How much of an archive the derivation probe decrypts.
constexpr qint64 kProbeBytes = 64 * 1024;

// True for a cluster of ASCII letters such as "-czf", and for "czf" when firstWithoutDash allows
// tar's old style. A lone "-", long options and anything with a digit, dot or slash fail.
bool isShortOptionGroup(const QString& argument, bool firstWithoutDash)
{
    QString letters = argument;
    if (letters.startsWith(QLatin1Char('-'))) {
        if (letters.startsWith(QLatin1String("--")) || letters.size() < 2)
            return false;
        letters = letters.mid(1);
    } else if (!firstWithoutDash) {
        return false;
    }
    if (letters.isEmpty())
        return false;
    for (const QChar c : letters) {
        if (!c.isLetter() || c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// Where tar's archive is named in its arguments.
struct TarArchiveSlot {
    qsizetype index = -1; // the argument that holds the name
    bool longForm = false; // "--file=NAME"
};

QString archiveAt(const QStringList& arguments, const TarArchiveSlot& slot)
{
    // The index stays -1 when tar names no archive; that gives an empty name here and makes
    // setArchiveAt do nothing.
    if (slot.index < 0 || slot.index >= arguments.size())
        return {};
    // "--file=" is 7 characters long, so "--file=a.tar" gives "a.tar".
    return slot.longForm ? arguments.at(slot.index).mid(7) : arguments.at(slot.index);
}

void setArchiveAt(QStringList& arguments, const TarArchiveSlot& slot, const QString& name)
{
    if (slot.index < 0 || slot.index >= arguments.size())
        return;
    arguments[slot.index] = slot.longForm ? QStringLiteral("--file=") + name : name;
}

// Takes gzip compression out of a tar stage; true when it had it. *creates tells whether tar writes
// an archive, *slot where it names the archive.
bool stripGzip(QStringList& arguments, bool* creates, TarArchiveSlot* slot)
{
    // {"tar", "-czf", "a.tgz", "src"} becomes {"tar", "-cf", "a.tgz", "src"} with *creates true,
    // slot->index 2 and the result true. Arguments are removed only at the scan position, so an
    // index recorded earlier stays valid.
    bool gzip = false;
    *creates = false;
    bool expectFile = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        // The argument after "-f" or "--file" is the archive whatever it looks like, so this comes
        // before the option tests: a file called "-z" stays a name.
        if (expectFile) {
            slot->index = i;
            expectFile = false;
            continue;
        }
        // To tar, what follows "--" is a member name, even when it begins with a dash.
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("-z") || argument == QLatin1String("--gzip")
            || argument == QLatin1String("--gunzip") || argument == QLatin1String("--ungzip")) {
            gzip = true;
            // Stepping back lets the loop visit the argument that moves into this place.
            arguments.removeAt(i--);
            continue;
        }
        if (argument == QLatin1String("--create"))
            *creates = true;
        if (argument == QLatin1String("--file")) {
            expectFile = true;
            continue;
        }
        if (argument.startsWith(QLatin1String("--file="))) {
            slot->index = i;
            slot->longForm = true;
            continue;
        }
        if (!isShortOptionGroup(argument, i == 1))
            continue;
        const bool dashed = argument.startsWith(QLatin1Char('-'));
        QString letters = dashed ? argument.mid(1) : argument;
        // Case matters: "C", tar's change of directory, does not count as creating.
        if (letters.contains(QLatin1Char('c')))
            *creates = true;
        if (letters.contains(QLatin1Char('z'))) {
            gzip = true;
            letters.remove(QLatin1Char('z'));
        }
        // Tested once z is out, so the old-style "cfz" also ends in f and the next argument is
        // taken as the archive.
        if (letters.endsWith(QLatin1Char('f')))
            expectFile = true;
        // A group of nothing but z, such as a first argument "z", would leave an empty argument
        // behind, so it goes altogether.
        if (letters.isEmpty())
            arguments.removeAt(i--);
        else
            arguments[i] = dashed ? QStringLiteral("-") + letters : letters;
    }
    return gzip;
}

} // namespace

namespace CBArchiveTools {

QStringList keyDerivationArguments(CBKeyDerivation kdf)
{
    switch (kdf) {
    case CBKeyDerivation::Pbkdf2:
        return {QStringLiteral("-pbkdf2"), QStringLiteral("-iter"), QStringLiteral("600000"), QStringLiteral("-md"),
                QStringLiteral("sha256")};
    case CBKeyDerivation::Sha256:
        return {QStringLiteral("-md"), QStringLiteral("sha256")};
    case CBKeyDerivation::Md5:
        return {QStringLiteral("-md"), QStringLiteral("md5")};
    }
    // Reached only for a value that is none of the enumerators.
    return {};
}

QStringList cipherArguments(quint32 method)
{
    const QString cipher = cryptMethodCipherName(method);
    if (cipher.isEmpty())
        return {};
    // Naming a provider stops OpenSSL from loading the default one by itself, so the Blowfish case
    // has to name both.
    QStringList arguments{QStringLiteral("-") + cipher};
    // OpenSSL 3 keeps Blowfish in its legacy provider.
    if (method == cmBlowfish)
        arguments << QStringLiteral("-provider") << QStringLiteral("legacy") << QStringLiteral("-provider")
                  << QStringLiteral("default");
    return arguments;
}

QStringList opensslEncryptArguments(quint32 method)
{
    const QStringList cipher = cipherArguments(method);
    // The empty list has to reach the caller as "no stage": openssl enc without a cipher option
    // would pass the data through unencrypted.
    if (cipher.isEmpty())
        return {};
    return QStringList{CBackupContainer::opensslPath(), QStringLiteral("enc"), QStringLiteral("-e")} + cipher
        + keyDerivationArguments(CBKeyDerivation::Pbkdf2) + QStringList{QStringLiteral("-salt")};
}

QStringList opensslDecryptArguments(quint32 method)
{
    const QStringList cipher = cipherArguments(method);
    if (cipher.isEmpty())
        return {};
    // With the archive inserted at index 3 this reads "openssl enc -in PATH -d -aes-256-cbc". The
    // derivation is left open because it depends on how that archive was written.
    return QStringList{CBackupContainer::opensslPath(), QStringLiteral("enc"), QStringLiteral("-in"),
                       QStringLiteral("-d")}
        + cipher;
}

QString gzipTool()
{
    {
        // The inner block gives the lock back before the file system is asked.
        QMutexLocker lock(&g_gzipLock);
        if (!g_gzipOverride.isEmpty())
            return g_gzipOverride;
    }
    for (const char* candidate : {"/usr/bin/pigz", "/bin/pigz"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("/usr/bin/gzip");
}

void setGzipToolForTests(const QString& path)
{
    QMutexLocker lock(&g_gzipLock);
    g_gzipOverride = path;
}

bool looksLikeArchiveData(const QByteArray& head)
{
    // gzip with deflate: 1f 8b 08; tar: "ustar" at 257.
    if (head.size() >= 3 && quint8(head[0]) == 0x1f && quint8(head[1]) == 0x8b && quint8(head[2]) == 0x08)
        return true;
    // The mark ends at byte 257 + 5 = 262; shorter data cannot hold it.
    return head.size() >= 262 && head.mid(257, 5) == "ustar";
}

bool isOpensslStage(const QStringList& stage)
{
    return !stage.isEmpty() && QFileInfo(stage.first()).fileName() == QLatin1String("openssl");
}

bool isDecryptingStage(const QStringList& stage) { return isOpensslStage(stage) && stage.contains(QStringLiteral("-d")); }

bool isTarStage(const QStringList& stage)
{
    if (stage.isEmpty())
        return false;
    if (CBackupContainer::getTaskToolFromPath(stage.first()) == ttcTar)
        return true;
    const QString name = QFileInfo(stage.first()).fileName();
    return name == QLatin1String("tar") || name == QLatin1String("gnutar");
}

std::optional<CBKeyDerivation> probeKeyDerivation(const QStringList& opensslStage, const QString& path,
                                                  const QByteArray& password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(kProbeBytes);
    file.close();
    if (head.isEmpty())
        return std::nullopt;

    // The stage's own cipher and providers, reading the head from standard input.
    QStringList base;
    // Input, derivation and password are supplied afresh below, so these options are dropped
    // together with their values. "-provider" and its value stay, since Blowfish cannot be
    // decrypted without them.
    for (qsizetype i = 0; i < opensslStage.size(); ++i) {
        const QString& argument = opensslStage.at(i);
        if (argument == QLatin1String("-in") || argument == QLatin1String("-out") || argument == QLatin1String("-pass")
            || argument == QLatin1String("-md") || argument == QLatin1String("-iter")) {
            ++i;
            continue;
        }
        // This option takes no value, so the next argument must not be skipped.
        if (argument == QLatin1String("-pbkdf2"))
            continue;
        base << argument;
    }
    if (base.isEmpty())
        return std::nullopt;
    // In a stage whose path has not been inserted yet, "-d" stands right behind "-in" and was
    // dropped above as its value.
    if (!base.contains(QStringLiteral("-d")))
        base << QStringLiteral("-d");

    for (CBKeyDerivation kdf : {CBKeyDerivation::Pbkdf2, CBKeyDerivation::Sha256, CBKeyDerivation::Md5}) {
        int fds[2];
        // Each try needs its own pipe, as openssl reads the password out of it. O_CLOEXEC keeps
        // both ends from leaking into other child processes; the read end is handed over through
        // inheritedFds.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        // openssl takes the first line it reads as the password.
        QByteArray line = password + '\n';
        const bool written = ::write(fds[1], line.constData(), size_t(line.size())) == line.size();
        // Wiped before the result of the write is looked at, so the copy is gone on the failure
        // path too.
        platform::wipeSecret(line);
        ::close(fds[1]);
        if (!written) {
            ::close(fds[0]);
            return std::nullopt;
        }
        platform::ProcessRequest request(base.first(), base.mid(1) + keyDerivationArguments(kdf)
                                                     + QStringList{QStringLiteral("-pass"),
                                                                   QStringLiteral("fd:%1").arg(kPasswordFd)});
        request.standardInput = head;
        request.inheritedFds = {fds[0]};
        request.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
        const platform::RunResult run = platform::ProcessRunner::run(request, 60000);
        ::close(fds[0]);
        // A head cut in the middle of the data ends in a padding error: only the output counts.
        if (run.started() && looksLikeArchiveData(run.out.left(512)))
            return kdf;
    }
    return std::nullopt;
}

bool archiveToStageOutput(Stage& stage)
{
    if (!stage.isTar || !stage.outputFile.isEmpty())
        return false;
    // The work is done on a copy, so a false result leaves the stage as it was.
    QStringList arguments = stage.arguments;
    bool creates = false;
    TarArchiveSlot slot;
    stripGzip(arguments, &creates, &slot);
    const QString archive = archiveAt(arguments, slot);
    if (!creates || archive.isEmpty() || archive == QLatin1String("-"))
        return false;
    setArchiveAt(arguments, slot, QStringLiteral("-"));
    stage.arguments = arguments;
    stage.outputFile = archive;
    return true;
}

QList<Stage> expandStages(const QList<QStringList>& stages, bool withPassword)
{
    // {"tar", "-czf", "a.tgz", "src"} gives "tar -cf - src" followed by "gzip -6 -c" with
    // outputFile "a.tgz"; {"tar", "-xzf", "a.tgz"} gives "gzip -d -c -- a.tgz" followed by "tar
    // -xf -".
    QList<Stage> result;
    for (const QStringList& arguments : stages) {
        if (arguments.isEmpty())
            continue;
        Stage stage;
        stage.arguments = arguments;
        if (isOpensslStage(arguments) && withPassword) {
            stage.password = true;
            if (!arguments.contains(QStringLiteral("-pass")))
                stage.arguments << QStringLiteral("-pass") << QStringLiteral("fd:%1").arg(kPasswordFd);
        }
        if (!isTarStage(arguments)) {
            result << stage;
            continue;
        }
        stage.isTar = true;
        bool creates = false;
        TarArchiveSlot slot;
        // Without gzip the stage passes unchanged; one that creates an archive still names it,
        // which is what archiveToStageOutput looks for.
        if (!stripGzip(stage.arguments, &creates, &slot)) {
            result << stage;
            continue;
        }
        Stage gzip;
        gzip.isCompression = true;
        const QString archive = archiveAt(stage.arguments, slot);
        // Without a named file the compression stage works between its neighbours in the pipeline,
        // for example reading what an openssl stage has decrypted.
        const bool toFile = !archive.isEmpty() && archive != QLatin1String("-");
        if (creates) {
            // gzip's own level, as tar -z gives it.
            gzip.arguments = {gzipTool(), QStringLiteral("-6"), QStringLiteral("-c")};
            if (toFile) {
                gzip.outputFile = archive;
                setArchiveAt(stage.arguments, slot, QStringLiteral("-"));
            }
            result << stage << gzip;
        } else {
            gzip.arguments = {gzipTool(), QStringLiteral("-d"), QStringLiteral("-c")};
            if (toFile) {
                // "--" keeps an archive whose name begins with a dash from being read as an
                // option.
                gzip.arguments << QStringLiteral("--") << archive;
                setArchiveAt(stage.arguments, slot, QStringLiteral("-"));
            }
            result << gzip << stage;
        }
    }
    return result;
}

} // namespace CBArchiveTools
