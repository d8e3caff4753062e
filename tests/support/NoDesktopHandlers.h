#pragma once
// A desktop without a web browser or mail program, as a fresh system without them: while it lives,
// the desktop's handlers find no program to open an address with (an empty PATH, no BROWSER).
// And the boxes that tell the user instead: each one that shows is read and closed.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class ScopedNoDesktopHandlers {
public:
    ScopedNoDesktopHandlers()
        : m_path(qgetenv("PATH"))
        , m_browser(qgetenv("BROWSER"))
        , m_defaultBrowser(qgetenv("DEFAULT_BROWSER"))
    {
        qputenv("PATH", m_empty.path().toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    ~ScopedNoDesktopHandlers()
    {
        qputenv("PATH", m_path);
        restore("BROWSER", m_browser);
        restore("DEFAULT_BROWSER", m_defaultBrowser);
    }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QTemporaryDir m_empty;
    QByteArray m_path;
    QByteArray m_browser;
    QByteArray m_defaultBrowser;
};

// A desktop whose opener (the only "xdg-open" on PATH while it lives) exits with the given status,
// as Debian's does with no browser or mail program (3), or as one that took the address (0). It
// notes each address it was given. Held, each opener then waits, as one that keeps the browser in
// the foreground does, until the test releases it (or the stand-in goes).
class ScopedStandInOpener {
public:
    enum class Held { No, UntilReleased };
    explicit ScopedStandInOpener(int exitStatus, Held held = Held::No)
        : m_path(qgetenv("PATH"))
    {
        const QString path = m_dir.filePath(QStringLiteral("xdg-open"));
        QByteArray script("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.opened\"\n");
        m_ok = true;
        if (held == Held::UntilReleased) {
            // Its read waits for a line we write; our end, kept open, also holds what we wrote
            // before it came to read.
            const QByteArray fifo = QFile::encodeName(path + QStringLiteral(".release"));
            m_ok = ::mkfifo(fifo.constData(), 0600) == 0;
            m_release = m_ok ? ::open(fifo.constData(), O_RDWR | O_CLOEXEC) : -1;
            m_ok = m_release >= 0;
            script += "read line < \"$0.release\"\n";
        }
        QFile opener(path);
        m_ok = m_ok && opener.open(QIODevice::WriteOnly)
            && opener.write(script + "exit " + QByteArray::number(exitStatus) + "\n") > 0;
        opener.close();
        m_ok = m_ok && opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    ~ScopedStandInOpener()
    {
        qputenv("PATH", m_path);
        // An opener still held reads the end and goes.
        if (m_release >= 0)
            ::close(m_release);
    }
    bool isMade() const { return m_ok && m_dir.isValid(); }
    // Lets one held opener go on to its exit.
    bool release() const { return m_release >= 0 && ::write(m_release, "\n", 1) == 1; }
    // The addresses it was given, in order.
    QStringList opened() const
    {
        QFile file(m_dir.filePath(QStringLiteral("xdg-open.opened")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    bool m_ok = false;
    int m_release = -1;
};

// Reads and closes every message box that shows while it lives.
class MessageBoxReader {
public:
    struct Shown {
        QString text;
        QString informativeText;
    };
    explicit MessageBoxReader(std::function<void(QMessageBox*)> look = {})
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, look] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.append({box->text(), box->informativeText()});
                if (look)
                    look(box);
                box->accept();
            }
        });
        m_timer.start();
    }
    QList<Shown> shown;

private:
    QTimer m_timer;
};

} // namespace testsupport
