#pragma once
// A view and a keychain of the tests' own for the password dialog: the view runs a script of user
// actions while a window is "open" and records what the dialog asked of it.
#include "IPasswordInputDialog.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pwdtest {

using Control = IPasswordInputDialog::Control;
using Window = IPasswordInputDialog::Window;

// What runModal answers when the script left the window open (a real window would still wait).
inline constexpr int kStillOpen = -1;

class FakeView : public IPasswordInputDialog::View {
public:
    IPasswordInputDialog* dialog = nullptr;
    // The user's actions while the window is open.
    std::function<void(IPasswordInputDialog&, FakeView&)> script;
    // Whether a sheet is dismissed as soon as it is shown.
    bool dismissSheets = true;

    QList<Window> shown;
    QList<Window> closed;
    QHash<Window, QString> titlesWhenShown;
    std::optional<int> stoppedCode;
    QStringList sheets;
    std::function<void()> pendingSheetEnd;
    int beeps = 0;

    int runModal(Window window) override
    {
        shown.append(window);
        titlesWhenShown.insert(window, dialog->windowTitle(window));
        stoppedCode.reset();
        if (script)
            script(*dialog, *this);
        return stoppedCode.value_or(kStillOpen);
    }
    void stopModal(Window, int code) override { stoppedCode = code; }
    void closeWindow(Window window) override { closed.append(window); }
    void showCriticalSheet(Window, const QString& text, std::function<void()> ended) override
    {
        sheets.append(text);
        if (dismissSheets)
            ended();
        else
            pendingSheetEnd = std::move(ended);
    }
    void beep() override { ++beeps; }
};

class FakeKeychain : public IPasswordInputDialog::KeychainAccess {
public:
    struct Item {
        QString name;
        QString password;
    };
    QHash<QString, Item> items; // by account
    int reads = 0;
    int adds = 0;
    int modifies = 0;

    bool hasItem(const QString&, const QString& account) override { return items.contains(account); }
    QString password(const QString&, const QString& account) override
    {
        ++reads;
        return items.contains(account) ? items.value(account).password : QStringLiteral("");
    }
    bool add(const QString& name, const QString& account, const QString& password) override
    {
        ++adds;
        if (items.contains(account))
            return false;
        items.insert(account, {name, password});
        return true;
    }
    bool modify(const QString&, const QString& account, const QString& password) override
    {
        ++modifies;
        if (!items.contains(account))
            return false;
        items[account].password = password;
        return true;
    }
};

// Console lines written while the object lives.
class MessageCapture {
public:
    MessageCapture() { m_previous = qInstallMessageHandler(&MessageCapture::handler); current() = this; }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines;

private:
    static MessageCapture*& current()
    {
        static MessageCapture* capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (current())
            current()->lines.append(text);
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace pwdtest
