#include "platform/NetworkMounts/AfpMounter.h"
#include "platform/NetworkMounts/NfsMounter.h"
#include "platform/NetworkMounts/SftpMounter.h"
#include "platform/NetworkMounts/SmbMounter.h"

#include "platform/PrivateTemp.h"
#include "platform/UserAccount.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <utility>

#include <cerrno>
#include <sys/stat.h>

using namespace platform;

namespace {

ShareAddress addressOf(const char* url)
{
    QString reason;
    const auto address = ShareAddress::parse(QString::fromUtf8(url), &reason);
    EXPECT_TRUE(address.has_value()) << reason.toStdString();
    return address.value_or(ShareAddress());
}

// No argument of the run and nothing in its environment may hold any of the secrets.
void expectNoSecretInRun(const ProcessRequest& procRequest, const QStringList& secrets)
{
    for (const QString& argument : procRequest.arguments)
        for (const QString& secret : secrets)
            EXPECT_FALSE(argument.contains(secret)) << argument.toStdString();
    for (const QString& value : procRequest.environmentSet)
        for (const QString& secret : secrets)
            EXPECT_FALSE(value.contains(secret));
}

const QString kMountPoint = QStringLiteral("/media/tester/share");

TEST(SmbMounter, CredentialsGoToAPrivateFileNeverToArguments)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    ASSERT_TRUE(SmbMounter().buildCommand(addressOf("smb://WORK;anna:Top%2CSecret@nas.local/Backups"), kMountPoint,
                                          &command, &code, &reason));
    expectNoSecretInRun(command.procRequest, {QStringLiteral("Top,Secret"), QStringLiteral("anna"), QStringLiteral("WORK")});
    EXPECT_TRUE(command.procRequest.program.endsWith(QLatin1String("mount.cifs")));
    ASSERT_EQ(command.procRequest.arguments.size(), 4);
    EXPECT_EQ(command.procRequest.arguments[0], QStringLiteral("//nas.local/Backups"));
    EXPECT_EQ(command.procRequest.arguments[1], kMountPoint);
    EXPECT_EQ(command.procRequest.arguments[2], QStringLiteral("-o"));
    EXPECT_TRUE(command.procRequest.arguments[3].startsWith(QStringLiteral("credentials=") + command.credentialsFile + QLatin1Char(',')));
    EXPECT_TRUE(command.procRequest.arguments[3].contains(QStringLiteral("uid=%1").arg(UserAccount::realUserId())));
    EXPECT_TRUE(command.procRequest.environmentUnset.contains(QStringLiteral("PASSWD")));
    EXPECT_TRUE(command.procRequest.standardInput.isEmpty());

    // The file sits in our private folder, readable by us alone, and holds the three values.
    ASSERT_FALSE(command.credentialsFile.isEmpty());
    EXPECT_TRUE(command.credentialsFile.startsWith(PrivateTemp::root() + QLatin1Char('/')));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(command.credentialsFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::readFile(command.credentialsFile),
              QByteArray("username=anna\npassword=Top,Secret\ndomain=WORK\n"));
    QFile::remove(command.credentialsFile);
}

TEST(SmbMounter, WithoutAUserTheShareIsMountedAsGuest)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    ASSERT_TRUE(SmbMounter().buildCommand(addressOf("smb://[fd00::2]:1445/Data"), kMountPoint, &command, &code, &reason));
    EXPECT_TRUE(command.credentialsFile.isEmpty());
    EXPECT_EQ(command.procRequest.arguments[0], QStringLiteral("//[fd00::2]/Data"));
    EXPECT_TRUE(command.procRequest.arguments[3].startsWith(QStringLiteral("guest,")));
    EXPECT_TRUE(command.procRequest.arguments[3].endsWith(QStringLiteral(",port=1445")));
}

TEST(SmbMounter, AServerWithoutShareIsRefused)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    EXPECT_FALSE(SmbMounter().buildCommand(addressOf("smb://anna:pw@nas/"), kMountPoint, &command, &code, &reason));
    EXPECT_EQ(code, EINVAL);
    EXPECT_TRUE(command.credentialsFile.isEmpty());
}

TEST(NfsMounter, ExportAndFolderFirstAndNoCredentials)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    ASSERT_TRUE(NfsMounter().buildCommand(addressOf("nfs://root:hunter2@filer:2049/export/backups"), kMountPoint,
                                          &command, &code, &reason));
    EXPECT_TRUE(command.procRequest.program.endsWith(QLatin1String("mount.nfs")));
    EXPECT_EQ(command.procRequest.arguments, (QStringList{QStringLiteral("filer:/export/backups"), kMountPoint,
                                                   QStringLiteral("-o"), QStringLiteral("port=2049")}));
    expectNoSecretInRun(command.procRequest, {QStringLiteral("hunter2")});
    EXPECT_TRUE(command.procRequest.standardInput.isEmpty());
    EXPECT_TRUE(command.credentialsFile.isEmpty());
}

TEST(SftpMounter, PasswordTravelsOnStandardInput)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    ASSERT_TRUE(SftpMounter().buildCommand(addressOf("sftp://bob:s%20e%2Ccret@backup.example:2222/srv/bob"), kMountPoint,
                                           &command, &code, &reason));
    expectNoSecretInRun(command.procRequest, {QStringLiteral("s e,cret")});
    EXPECT_EQ(command.procRequest.standardInput, QByteArray("s e,cret\n"));
    const QStringList& a = command.procRequest.arguments;
    EXPECT_EQ(a.value(0), QStringLiteral("bob@backup.example:/srv/bob"));
    EXPECT_EQ(a.value(1), kMountPoint);
    EXPECT_TRUE(a.contains(QStringLiteral("password_stdin")));
    EXPECT_FALSE(a.contains(QStringLiteral("BatchMode=yes")));
    EXPECT_TRUE(a.contains(QStringLiteral("StrictHostKeyChecking=yes")));
    EXPECT_EQ(a.value(a.indexOf(QStringLiteral("-p")) + 1), QStringLiteral("2222"));
    EXPECT_TRUE(a.contains(QStringLiteral("fsname=sftp://bob@backup.example:2222/srv/bob")));
    EXPECT_TRUE(command.procRequest.environmentUnset.contains(QStringLiteral("SSH_ASKPASS")));
}

TEST(SftpMounter, WithoutPasswordSshNeverPrompts)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    ASSERT_TRUE(SftpMounter().buildCommand(addressOf("sftp://host/data"), kMountPoint, &command, &code, &reason));
    EXPECT_TRUE(command.procRequest.arguments.contains(QStringLiteral("BatchMode=yes")));
    EXPECT_FALSE(command.procRequest.arguments.contains(QStringLiteral("password_stdin")));
    EXPECT_TRUE(command.procRequest.standardInput.isEmpty());
    EXPECT_EQ(command.procRequest.arguments.value(0), QStringLiteral("host:/data"));
}

// A share below the server's home folder ("/~") is mounted by its path relative to that folder, as a
// mount by hand of "host:backup" has it; every other path as it is.
TEST(SftpMounter, APathBelowTheHomeFolderIsGivenRelative)
{
    for (const auto& [url, remote] : {std::pair{"sftp://host/~/backup/mine", "host:backup/mine"},
                                      std::pair{"sftp://bob@host/~", "bob@host:"},
                                      std::pair{"sftp://host/srv/~/x", "host:/srv/~/x"}}) {
        ShareMountCommand command;
        int code = 0;
        QString reason;
        ASSERT_TRUE(SftpMounter().buildCommand(addressOf(url), kMountPoint, &command, &code, &reason)) << url;
        EXPECT_EQ(command.procRequest.arguments.value(0), QLatin1String(remote)) << url;
    }
}

TEST(SftpMounter, UnsafeExtraOptionsAreRefused)
{
    SftpMounter::setExtraSshOptions({QStringLiteral("ProxyCommand=sh -c x")});
    ShareMountCommand command;
    int code = 0;
    QString reason;
    EXPECT_FALSE(SftpMounter().buildCommand(addressOf("sftp://host/data"), kMountPoint, &command, &code, &reason));
    EXPECT_EQ(code, EINVAL);
    SftpMounter::setExtraSshOptions({});
}

TEST(AfpMounter, AnswersNotSupported)
{
    ShareMountCommand command;
    int code = 0;
    QString reason;
    EXPECT_FALSE(AfpMounter().buildCommand(addressOf("afp://mac/Share"), kMountPoint, &command, &code, &reason));
    EXPECT_EQ(code, EOPNOTSUPP);
    EXPECT_TRUE(command.procRequest.program.isEmpty());
}

} // namespace
