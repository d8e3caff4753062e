#pragma once
// Stand-ins for what the authoriser talks to (the user, the keychain and the preference), and a
// privileged set-up through the fake sudo, for the tests of administrator runs.
#include "IAuthorizer.h"
#include "QVAdminInfoStore.h"
#include "QVAdminPrompter.h"
#include "QVAdminRights.h"
#include "RZKeychain.h"

#include "FakeSudo.h"

#include <QList>
#include <QMap>
#include <QString>

#include <deque>
#include <memory>

namespace admintest {

// The password that the fake sudo accepts in these tests.
inline const QByteArray kGoodPassword = "c0rrect horse $ 'battery'";

// A request of the administrator password dialog with the standard prompt.
inline QVAdminPrompter::PasswordRequest passwordRequest(const QString& name, bool box, bool boxValue)
{
    QVAdminPrompter::PasswordRequest r;
    r.prompt = QStringLiteral("Enter your admin password");
    r.userName = name;
    r.showSaveToKeychain = box;
    r.saveToKeychainValue = boxValue;
    return r;
}

// Answers the dialog and the alerts from scripts; records what was shown.
class FakePrompter : public QVAdminPrompter {
public:
    std::deque<PasswordAnswer> answers;   // taken one per dialog; none left: Cancel
    std::deque<int> alertAnswers;         // taken one per alert; none left: the last button
    QList<PasswordRequest> requests;
    QList<Alert> alerts;

    PasswordAnswer askForPassword(const PasswordRequest& request) override
    {
        requests.append(request);
        if (answers.empty())
            return PasswordAnswer{};
        PasswordAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int runAlert(const Alert& alert) override
    {
        alerts.append(alert);
        if (alertAnswers.empty())
            return int(alert.buttons.size()) - 1;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }

    static PasswordAnswer ok(const QString& password, bool save = false)
    {
        PasswordAnswer a;
        a.accepted = true;
        a.userName = IAuthorizer::loginName();
        a.password = password;
        a.saveToKeychain = save;
        return a;
    }
    static PasswordAnswer cancel() { return PasswordAnswer{}; }
};

// The keychain as a map by account, the preference as a flag.
class FakeStore : public QVAdminInfoStore {
public:
    bool preference = false;
    QMap<QString, QString> items; // account -> secret
    int writes = 0;

    bool isAdminInfoSaveToKeychain() override { return preference; }
    void setAdminInfoSaveToKeychain(bool on) override { preference = on; }
    bool hasItem(const QString& account) override { return items.contains(account); }
    QString readItem(const QString& account) override { return items.value(account); }
    bool writeItem(const QString&, const QString&, const QString& account, const QString& secret) override
    {
        ++writes;
        items.insert(account, secret);
        return true;
    }
    void deleteItem(const QString&, const QString&, const QString& account) override { items.remove(account); }

    void setPair(const QString& name, const QString& password)
    {
        items.insert(QString::fromLatin1(cnsKeychainAdminNameUser), name);
        items.insert(QString::fromLatin1(cnsKeychainAdminPasswordUser), password);
    }
};

// Installs rights for one scope; the default (root only) comes back afterwards.
struct ScopedRights {
    explicit ScopedRights(QVAdminRights* rights) { QVAdminRights::setShared(rights); }
    ~ScopedRights() { QVAdminRights::setShared(nullptr); }
    ScopedRights(const ScopedRights&) = delete;
    ScopedRights& operator=(const ScopedRights&) = delete;
};

// An authoriser that takes this process for a user who is not root, with the fake sudo, a held
// pair (the good password) and no dialog: privileged runs go through "sudo" as the calling user.
class SudoRights {
public:
    SudoRights()
        : fake(kGoodPassword)
        , authorizer(&store, &prompter)
    {
        authorizer.setRootTest([] { return false; });
        authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(kGoodPassword));
    }
    bool isValid() const { return fake.isValid(); }

    testsupport::FakeSudo fake;
    FakeStore store;
    FakePrompter prompter;
    IAuthorizer authorizer;
};

// Rights that a test decides on.
class FixedRights : public QVAdminRights {
public:
    bool grant = false;
    int asked = 0;
    bool authorize() override
    {
        ++asked;
        return grant;
    }
    bool applyTo(platform::ProcessRequest&) override { return grant; }
    void release() override {}
};

// How a privileged run gets its rights in a test.
enum class Branch {
    Root, // this process is root: the tool runs directly
    Sudo, // a user who is not root: through the fake sudo with the held password
};

inline const char* branchName(Branch b) { return b == Branch::Root ? "as root" : "through sudo"; }

// Installs the rights of a branch for one scope; usable() is false when the branch cannot run here
// (the root branch when the tests do not run as root).
class BranchRights {
public:
    explicit BranchRights(Branch branch)
    {
        if (branch == Branch::Root) {
            m_usable = testsupport::isRoot();
            m_authorizer = std::make_unique<IAuthorizer>(&m_store, &m_prompter);
            QVAdminRights::setShared(m_authorizer.get());
        } else {
            m_sudo = std::make_unique<SudoRights>();
            m_usable = m_sudo->isValid();
            QVAdminRights::setShared(&m_sudo->authorizer);
        }
    }
    ~BranchRights() { QVAdminRights::setShared(nullptr); }
    BranchRights(const BranchRights&) = delete;
    BranchRights& operator=(const BranchRights&) = delete;

    bool usable() const { return m_usable; }
    SudoRights* sudo() { return m_sudo.get(); }

private:
    bool m_usable = false;
    FakeStore m_store;
    FakePrompter m_prompter;
    std::unique_ptr<IAuthorizer> m_authorizer;
    std::unique_ptr<SudoRights> m_sudo;
};

} // namespace admintest
