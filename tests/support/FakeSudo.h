#pragma once
// A stand-in for sudo (tests/fixtures/sudo/fake-sudo) copied into a temporary folder as "sudo" and
// installed as the sudo program for the life of the object, with the askpass helper of this build.
// It checks the arguments the program passes, gets the password from the helper as sudo does (the
// helper fetching it over the program's channel), compares it with the one given here and runs the
// command as the caller. Each call's arguments are kept for the test to look at.
#include "platform/Sudo.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class FakeSudo {
public:
    explicit FakeSudo(const QByteArray& password)
    {
        m_program = m_dir.path() + QStringLiteral("/sudo");
        m_ok = m_dir.isValid() && QFile::copy(fixturePath(QStringLiteral("sudo/fake-sudo")), m_program)
            && QFile::setPermissions(m_program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            && writeFile(m_dir.path() + QStringLiteral("/password"), password + '\n');
        platform::Sudo::setProgram(m_program);
        platform::Sudo::setAskpassProgram(bundlePath() + QStringLiteral("/Contents/Resources/askpass"));
    }
    ~FakeSudo()
    {
        platform::Sudo::setProgram(QString());
        platform::Sudo::setAskpassProgram(QString());
    }
    FakeSudo(const FakeSudo&) = delete;
    FakeSudo& operator=(const FakeSudo&) = delete;

    bool isValid() const { return m_ok; }
    QString program() const { return m_program; }
    QString folder() const { return m_dir.path(); }

    // sudo asks this user for no password.
    void setNoPassword(bool on) { setFlag(QStringLiteral("nopasswd"), on); }
    // The command runs as sudo's child, as the real sudo runs it.
    void setFork(bool on) { setFlag(QStringLiteral("fork"), on); }

    // The arguments of every call so far, oldest first.
    QList<QStringList> calls() const
    {
        QList<QStringList> out;
        QStringList current;
        const QByteArray text = readFile(m_dir.path() + QStringLiteral("/calls"));
        for (const QByteArray& line : text.split('\n')) {
            if (line == "--end--") {
                out.append(current);
                current.clear();
            } else {
                current.append(QString::fromUtf8(line));
            }
        }
        return out;
    }
    QByteArray callsText() const { return readFile(m_dir.path() + QStringLiteral("/calls")); }
    // How often the helper was asked for the password since the last clearCalls.
    int asks() const { return int(readFile(m_dir.path() + QStringLiteral("/asks")).count('\n')); }
    void clearCalls()
    {
        QFile::remove(m_dir.path() + QStringLiteral("/calls"));
        QFile::remove(m_dir.path() + QStringLiteral("/asks"));
    }

private:
    void setFlag(const QString& name, bool on)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        if (on)
            writeFile(path, "1");
        else
            QFile::remove(path);
    }

    QTemporaryDir m_dir;
    QString m_program;
    bool m_ok = false;
};

} // namespace testsupport
