/*
 * Runs the gocryptfs tool to set up, unlock and re-key an encrypted folder, and leaves locking to
 * MountPoints. A password is first checked with problem(), then made into a line by passwordLine()
 * for the tool's standard input, and that buffer is wiped when the tool has returned. outcomeOf()
 * turns the finished run into an Outcome and an error text. Mounting goes through ProcessRunner
 * directly because it needs its own output descriptor; the other runs use SystemTools.
 */
#include "EncryptedFolder.h"

#include "ErrorText.h"

#include "MountPoints.h"
#include "PrivateTemp.h"
#include "SystemTools.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The exit status is trusted as "wrong password" only after a normal exit: a run that timed out,
// never started or died from a signal has no such answer to give and counts as Failed, with the
// tool's output after the given words.
EncryptedFolder::Outcome outcomeOf(const RunResult& run, const QString& what, QString* error)
{
    if (run.success())
        return EncryptedFolder::Outcome::Done;
    if (run.started() && !run.timedOut && run.result.exitedNormally()
        && run.result.exitCode == EncryptedFolder::WrongPasswordStatus) {
        fail(error, QStringLiteral("Authentication error: the password is not correct"));
        return EncryptedFolder::Outcome::WrongPassword;
    }
    fail(error, what + QStringLiteral(": ") + SystemTools::outputText(run));
    return EncryptedFolder::Outcome::Failed;
}

// The full length is reserved up front, 9 bytes for a password of 8, because growing the array on
// the way could leave a partial copy in freed memory. The caller has checked problem() and wipes
// the result.
QByteArray passwordLine(const DiskImagePassword& password)
{
    QByteArray line;
    line.reserve(password.bytes().size() + 1);
    line.append(password.bytes());
    line.append('\n');
    return line;
}

} // namespace

EncryptedFolder::Outcome EncryptedFolder::initialize(const QString& cipherFolder, const DiskImagePassword& password,
                                                     QString* error)
{
    if (const QString problem = password.problem(); !problem.isEmpty()) {
        fail(error, problem);
        return Outcome::Failed;
    }
    QByteArray input = passwordLine(password);
    // -q: the tool would otherwise print the master key.
    const RunResult run = SystemTools::run(QStringLiteral("gocryptfs"),
                                           {QStringLiteral("-init"), QStringLiteral("-q"), QStringLiteral("--"), cipherFolder},
                                           input, 120000);
    // The tool has finished with the line by now, so it is wiped before the result is looked at,
    // on success and failure alike.
    DiskImagePassword::wipe(input);
    return outcomeOf(run, QStringLiteral("Cannot set up the encryption"), error);
}

EncryptedFolder::Outcome EncryptedFolder::mount(const QString& cipherFolder, const QString& plainFolder,
                                                const DiskImagePassword& password, bool readOnly, QString* error)
{
    if (const QString problem = password.problem(); !problem.isEmpty()) {
        fail(error, problem);
        return Outcome::Failed;
    }
    const QString program = SystemTools::path(QStringLiteral("gocryptfs"));
    if (program.isEmpty()) {
        fail(error, QStringLiteral("The tool gocryptfs is not installed"));
        return Outcome::Failed;
    }
    // The tool's background half keeps the output descriptors it was given for as long as the
    // folder stays unlocked. A pipe would break once we are gone and take it down with SIGPIPE, so
    // it writes into a private file that nobody else can open (already unlinked).
    QString logPath;
    const int logFd = PrivateTemp::makeFile(QStringLiteral("gocryptfs-"), QStringLiteral(".log"), &logPath, error);
    if (logFd < 0)
        return Outcome::Failed;
    ::unlink(QFile::encodeName(logPath).constData());

    QStringList arguments = {QStringLiteral("-q")};
    if (readOnly)
        arguments << QStringLiteral("-ro");
    // The "--" ends the options, so a folder whose name starts with a hyphen is still taken as a
    // path.
    arguments << QStringLiteral("--") << cipherFolder << plainFolder;
    ProcessRequest procRequest(program, arguments);
    procRequest.outputMode = ProcessRequest::OutputMode::Merged;
    procRequest.standardOutputFd = logFd;
    // Keeps the tool's messages in their untranslated form.
    procRequest.setEnv(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QByteArray input = passwordLine(password);
    procRequest.standardInput = input;
    RunResult run = ProcessRunner::run(procRequest, 120000);
    DiskImagePassword::wipe(procRequest.standardInput);
    DiskImagePassword::wipe(input);

    QByteArray log;
    char chunk[4096];
    // Read by explicit offset: the tool wrote through the same open file, so its position stands
    // at the end of the output, and the background half may go on writing there.
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(logFd, chunk, sizeof chunk, offset);
        // Bounds what is kept in memory. The size is tested before appending, so at most 65536 +
        // 4096 = 69632 bytes are collected. End of file and a read error both end the loop with
        // what was read so far.
        if (n <= 0 || log.size() > 65536)
            break;
        log.append(chunk, n);
        offset += n;
    }
    ::close(logFd);
    // The output went to the file and not to the runner, so it is put back for outcomeOf() to
    // quote.
    run.out = log;
    const Outcome outcome = outcomeOf(run, QStringLiteral("Cannot unlock the image"), error);
    // A successful exit is not enough: without a mount, the caller's files would land unencrypted
    // in the bare folder.
    if (outcome == Outcome::Done && !MountPoints::isMountPoint(plainFolder)) {
        fail(error, QStringLiteral("Cannot unlock the image: nothing was mounted"));
        return Outcome::Failed;
    }
    return outcome;
}

bool EncryptedFolder::unmount(const QString& plainFolder, int retryMs, QString* error, bool* busy)
{
    return MountPoints::unmount(plainFolder, retryMs, error, busy);
}

EncryptedFolder::Outcome EncryptedFolder::changePassword(const QString& cipherFolder, const DiskImagePassword& oldPassword,
                                                         const DiskImagePassword& newPassword, QString* error)
{
    for (const DiskImagePassword* password : {&oldPassword, &newPassword}) {
        if (const QString problem = password->problem(); !problem.isEmpty()) {
            fail(error, problem);
            // initialize() and this method refuse to set a password with a problem, so an old one
            // that has a problem cannot be the right one and the tool need not be asked. The same
            // finding on the new password is a plain failure.
            return password == &oldPassword ? Outcome::WrongPassword : Outcome::Failed;
        }
    }
    // The tool reads the old password, then the new one, a line each.
    QByteArray input = passwordLine(oldPassword);
    QByteArray second = passwordLine(newPassword);
    // With "a" as the old and "b" as the new password the input is "a", newline, "b", newline. The
    // separate second line is wiped as soon as it has been joined.
    input.append(second);
    DiskImagePassword::wipe(second);
    const RunResult run = SystemTools::run(QStringLiteral("gocryptfs"),
                                           {QStringLiteral("-passwd"), QStringLiteral("-q"), QStringLiteral("--"), cipherFolder},
                                           input, 120000);
    DiskImagePassword::wipe(input);
    const Outcome outcome = outcomeOf(run, QStringLiteral("Cannot change the password"), error);
    // A copy of the old configuration would still open the image with the old password.
    const QByteArray backup = QFile::encodeName(cipherFolder + QStringLiteral("/gocryptfs.conf.bak"));
    struct stat st {};
    // Looked for after every outcome, as a missing backup does no harm. lstat() does not follow a
    // symlink, so a link or folder of that name is left alone.
    if (::lstat(backup.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(backup.constData());
    return outcome;
}

} // namespace platform
