#pragma once
// A desktop without a web browser or mail program, as a fresh system without them: while it lives,
// the desktop's handlers find no program to open an address with (an empty PATH, no BROWSER).
// And the boxes that tell the user instead: each one that shows is read and closed.
#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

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
