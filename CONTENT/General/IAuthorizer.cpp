/*
 * Obtains administrator rights for a privileged start and applies them to its process request. A
 * check tries root or password-free sudo first, then the pair held in memory, then the stored
 * pair, and last, where allowed, a question to the user. Success leaves a current authorization,
 * which applyTo() turns into a sudo call and release() drops. The latest sudo answer is reused for
 * a short while, so closely spaced starts need not repeat the check. The lock is let go before
 * sudo checks, prompts and the root test, because these can take long or lead back into this
 * class.
 */
#include "IAuthorizer.h"

#include "ICommon.h"
#include "QVAdminInfoStore.h"
#include "QVAdminPrompter.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "RZKeychain.h"

#include "platform/Process.h"
#include "platform/SecretWipe.h"
#include "platform/Sudo.h"
#include "platform/UserAccount.h"

#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>

#include <utility>
#include <unistd.h>

// While set, showDialogWithPrompt() refuses before it reaches the prompter, so a check can succeed
// only without the user.
std::atomic<bool> g_startedByLauncher{false};

namespace {

// The last answer sudo gave to a check, reused for the privileged starts that follow it closely (the
// starts of one run): sudo still checks the password at each start, so a stale answer grants nothing
// and only fails that start. Guarded by the authoriser's lock.
constexpr double kCheckReuseSecs = 30.0;
struct LastCheck {
    IAuthorizer::AuthorizationKind kind = IAuthorizer::AuthorizationKind::None;
    QByteArray password;
    double at = 0;
    const IAuthorizer* owner = nullptr; // whose check it was
    QString sudo;                       // the sudo program that answered
};
LastCheck g_lastCheck;

// An answer counts only for the authoriser that got it, for the same sudo program and for less
// than 30 seconds: one taken at 100.0 is still used at 129.9 but not at 130.0.
bool isFresh(const LastCheck& check, const IAuthorizer* owner)
{
    return check.kind != IAuthorizer::AuthorizationKind::None && check.owner == owner
        && check.sudo == platform::Sudo::program() && QVSecCount() - check.at < kCheckReuseSecs;
}

// Keeps a wrong stored pair (Refused) apart from a sudo that could not answer (Failed), since only
// the first switches the stored pair off.
enum class PairCheck { Accepted, Refused, Failed };

} // namespace

// A store passed in is not owned and must outlive its use here; the default one is made only when
// none is given. The prompter may be null, and then each question counts as declined.
IAuthorizer::IAuthorizer(QVAdminInfoStore* store, QVAdminPrompter* prompter)
    : m_store(store)
    , m_prompter(prompter)
{
    if (!m_store) {
        m_defaultStore = std::make_unique<QVDefaultAdminInfoStore>();
        m_store = m_defaultStore.get();
    }
}

IAuthorizer::~IAuthorizer()
{
    clearAdminData();
    clearAuthorization();
}

// Built on the first call, while other threads calling at that moment wait; destroyed at program
// exit, where the destructor drops the pair and the authorization.
IAuthorizer& IAuthorizer::shared()
{
    static IAuthorizer instance;
    return instance;
}

// Askers copy this pointer under the lock and use it after letting go, so a replaced prompter must
// live until its running question has ended.
void IAuthorizer::setPrompter(QVAdminPrompter* prompter)
{
    QMutexLocker lock(&m_lock);
    m_prompter = prompter;
}

// Null returns to the default store, which is created here if the constructor was given another
// one.
void IAuthorizer::setStore(QVAdminInfoStore* store)
{
    QMutexLocker lock(&m_lock);
    m_store = store ? store : m_defaultStore.get();
    if (!m_store) {
        m_defaultStore = std::make_unique<QVDefaultAdminInfoStore>();
        m_store = m_defaultStore.get();
    }
}

void IAuthorizer::setRootTest(std::function<bool()> isRoot)
{
    QMutexLocker lock(&m_lock);
    m_isRoot = std::move(isRoot);
}

// The test is copied and then run without the lock, so it may itself call into the authoriser.
// Without a test, an effective user id of 0 decides.
bool IAuthorizer::isRoot() const
{
    std::function<bool()> test;
    {
        QMutexLocker lock(&m_lock);
        test = m_isRoot;
    }
    return test ? test() : ::geteuid() == 0;
}

// ---- Rights of one privileged start

bool IAuthorizer::authorize()
{
    // The target names the process in the prompt of this one check. It is cleared whatever the
    // outcome, so that the next prompt does not name an old process.
    const bool granted = authorizeWithUser(true);
    setTargetString(QString());
    return granted;
}

// Turns the current authorization into a sudo call around the request; root needs no wrapping, and
// with no authorization the request stays as it is and the answer is false. The authorization
// itself is kept, so the caller follows up with release().
bool IAuthorizer::applyTo(platform::ProcessRequest& procRequest)
{
    Authorization current;
    {
        QMutexLocker lock(&m_lock);
        current = m_authorizationRef;
    }
    bool applied = false;
    switch (current.kind) {
    case AuthorizationKind::None:
        break;
    case AuthorizationKind::Root:
        applied = true;
        break;
    case AuthorizationKind::NoPassword:
        applied = platform::Sudo::wrap(procRequest, nullptr);
        break;
    case AuthorizationKind::Password:
        applied = platform::Sudo::wrap(procRequest, &current.password);
        break;
    }
    platform::wipeSecret(current.password);
    return applied;
}

void IAuthorizer::release() { clearAuthorization(); }

bool IAuthorizer::isAsking() const
{
    QMutexLocker lock(&m_lock);
    return m_askingThread != nullptr;
}

// Replaces the previous authorization and wipes its password first. The new password gets a buffer
// of its own, because a plain Qt copy would share the one that callers wipe right after this call.
void IAuthorizer::setAuthorization(AuthorizationKind kind, const QByteArray& password)
{
    QMutexLocker lock(&m_lock);
    platform::wipeSecret(m_authorizationRef.password);
    m_authorizationRef.kind = kind;
    m_authorizationRef.password = platform::unsharedCopy(password);
}

void IAuthorizer::clearAuthorization() { setAuthorization(AuthorizationKind::None); }

// Hands out the kind alone; the password leaves through applyTo().
IAuthorizer::AuthorizationKind IAuthorizer::authorizationRef() const
{
    QMutexLocker lock(&m_lock);
    return m_authorizationRef.kind;
}

bool IAuthorizer::sudoUsable()
{
    if (platform::Sudo::isAvailable())
        return true;
    QVFullLog(QStringLiteral("Administrator rights need %@, which is not available"), platform::Sudo::program());
    return false;
}

// The full chain of a check, with the cheap and silent sources first. With mayAsk false it ends
// before the password dialog, though a wrong stored pair can still raise its alert.
bool IAuthorizer::authorizeWithUser(bool mayAsk)
{
    expireAdminData();
    if (rootAutorize())
        return true;
    if (!sudoUsable())
        return false;
    if (!isAdminDataEmpty() && createAuthorizationWithAdminData())
        return true;
    // A refused stored pair switches this option off, so later checks skip the branch; for this
    // one the user may still be asked.
    if (m_store->isAdminInfoSaveToKeychain()) {
        const bool granted = keychainAuthorize();
        if (granted || !mayAsk)
            return granted;
    }
    if (!mayAsk)
        return false;
    {
        // The time is unset until a question has failed. From then on, checks within
        // kCancelGuardSecs of it are refused without a dialog.
        QMutexLocker lock(&m_lock);
        // One failed run must not raise a row of dialogs.
        if (_lastCanceledAutorizationSecCount && QVSecCount() - *_lastCanceledAutorizationSecCount <= kCancelGuardSecs)
            return false;
    }
    {
        // A check made while this thread's question shows is no answer of the user's.
        QMutexLocker lock(&m_lock);
        // Must come before askForPair(), which would refuse as well, but whose refusal would be
        // recorded below as a cancelled question and hold back later dialogs.
        if (m_askingThread == QThread::currentThread())
            return false;
    }
    const QString target = targetString();
    // askForPair() has already had sudo accept the pair and stored it; the second step rebuilds
    // the authorization from the held pair and normally reuses that fresh answer instead of
    // running sudo again.
    if (askForPair(promptForProcess(target), true) && createAuthorizationWithAdminData())
        return true;
    QMutexLocker lock(&m_lock);
    _lastCanceledAutorizationSecCount = QVSecCount();
    return false;
}

// Same chain as authorizeWithUser(), but for a request the user makes directly: a recently
// cancelled question does not hold it back, a cancel is not recorded, and the dialog does not
// offer to save the password.
bool IAuthorizer::QVAuthorize()
{
    expireAdminData();
    if (rootAutorize())
        return true;
    if (!sudoUsable())
        return false;
    if (!isAdminDataEmpty() && createAuthorizationWithAdminData())
        return true;
    if (m_store->isAdminInfoSaveToKeychain() && keychainAuthorize())
        return true;
    return askForPair(promptForAdministrativePrivileges(), false) && createAuthorizationWithAdminData();
}

// Decides whether a password is needed at all. True leaves a Root or NoPassword authorization
// behind; false leaves none, and the caller goes on to find a pair.
bool IAuthorizer::rootAutorize()
{
    if (isRoot()) {
        setAuthorization(AuthorizationKind::Root);
        return true;
    }
    {
        QMutexLocker lock(&m_lock);
        // A fresh answer of either kind spares the probe below: NoPassword is granted again, while
        // Password means that sudo wanted one moments ago, so the result is false without running
        // it.
        if (isFresh(g_lastCheck, this)) {
            const bool noPassword = g_lastCheck.kind == AuthorizationKind::NoPassword;
            // The setters below take the same lock, so it has to be released first.
            lock.unlock();
            if (noPassword)
                setAuthorization(AuthorizationKind::NoPassword);
            else
                clearAuthorization();
            return noPassword;
        }
    }
    // A user whom sudo asks for no password needs none from us.
    if (platform::Sudo::isAvailable() && platform::Sudo::checkWithoutPassword() == platform::Sudo::Answer::Accepted) {
        setAuthorization(AuthorizationKind::NoPassword);
        QMutexLocker lock(&m_lock);
        platform::wipeSecret(g_lastCheck.password);
        g_lastCheck = {AuthorizationKind::NoPassword, QByteArray(), QVSecCount(), this, platform::Sudo::program()};
        return true;
    }
    clearAuthorization();
    return false;
}

bool IAuthorizer::isAdminDataEmpty()
{
    QMutexLocker lock(&m_lock);
    return _login.isEmpty() || _password.isEmpty();
}

// Copies the pair out so that it can be checked without the lock, and restarts its idle time. The
// outputs stay untouched when either half is missing.
bool IAuthorizer::heldPair(QString* login, QString* password)
{
    QMutexLocker lock(&m_lock);
    if (_login.isEmpty() || _password.isEmpty())
        return false;
    *login = _login;
    *password = platform::unsharedCopy(_password);
    m_heldPairLastUse = QVSecCount();
    return true;
}

bool IAuthorizer::createAuthorizationWithAdminData()
{
    QString login;
    QString password;
    if (!heldPair(&login, &password)) {
        clearAuthorization();
        return false;
    }
    const bool granted = isValidAuthorizationWithLoginPassword(login, password);
    platform::wipeSecret(password);
    return granted;
}

// Every password check outside the keychain path comes through here. The old authorization goes
// first, so a failure leaves none behind.
bool IAuthorizer::isValidAuthorizationWithLoginPassword(const QString& login, const QString& password)
{
    clearAuthorization();
    // sudo checks the logged-in user's password whatever name came with it.
    if (login.isEmpty() || login != loginName())
        return false;
    QByteArray bytes = password.toUtf8();
    bool reused = false;
    {
        QMutexLocker lock(&m_lock);
        // The password must equal the one sudo accepted; a different one goes to sudo even within
        // the 30 seconds.
        reused = isFresh(g_lastCheck, this) && g_lastCheck.kind == AuthorizationKind::Password && g_lastCheck.password == bytes;
    }
    const bool accepted = reused || platform::Sudo::checkPassword(bytes) == platform::Sudo::Answer::Accepted;
    if (accepted) {
        setAuthorization(AuthorizationKind::Password, bytes);
        QMutexLocker lock(&m_lock);
        // A reused answer keeps its old time, so reuse cannot prolong itself: accepted at 100 and
        // reused at 120, it is still out of date at 130.
        if (!reused) {
            platform::wipeSecret(g_lastCheck.password);
            g_lastCheck = {AuthorizationKind::Password, platform::unsharedCopy(bytes), QVSecCount(), this, platform::Sudo::program()};
        }
    }
    platform::wipeSecret(bytes);
    return accepted;
}

// Checks the stored pair with sudo directly. An accepted pair becomes the authorization but is
// copied neither to the held pair nor to the last check, so a later start reads the store again.
bool IAuthorizer::keychainAuthorize()
{
    const QString nameAccount = QString::fromLatin1(cnsKeychainAdminNameUser);
    const QString passwordAccount = QString::fromLatin1(cnsKeychainAdminPasswordUser);
    const QString login = m_store->hasItem(nameAccount) ? m_store->readItem(nameAccount) : QString();
    QString password = m_store->hasItem(passwordAccount) ? m_store->readItem(passwordAccount) : QString();
    if (!login.isEmpty() && !password.isEmpty()) {
        clearAuthorization();
        // Stays Refused when the stored name is not the current login name; sudo is not run then.
        PairCheck check = PairCheck::Refused;
        if (login == loginName()) {
            QByteArray bytes = password.toUtf8();
            switch (platform::Sudo::checkPassword(bytes)) {
            case platform::Sudo::Answer::Accepted:
                check = PairCheck::Accepted;
                setAuthorization(AuthorizationKind::Password, bytes);
                break;
            case platform::Sudo::Answer::Refused:
                check = PairCheck::Refused;
                break;
            case platform::Sudo::Answer::Failed:
                check = PairCheck::Failed;
                break;
            }
            platform::wipeSecret(bytes);
        }
        platform::wipeSecret(password);
        if (check == PairCheck::Accepted)
            return true;
        // sudo itself failed: the pair may well be right, so it stays in use.
        if (check == PairCheck::Failed)
            return false;
    }
    platform::wipeSecret(password);
    // Reached when either half is missing or empty, or when the pair was refused.
    showWrongKeychainAlert();
    return false;
}

void IAuthorizer::showWrongKeychainAlert()
{
    // Comes before the prompter test, so the option goes off even when no alert can be shown, and
    // later checks do not raise the alert again.
    m_store->setAdminInfoSaveToKeychain(false);
    QVAdminPrompter* prompter;
    {
        QMutexLocker lock(&m_lock);
        prompter = m_prompter;
    }
    if (!prompter)
        return;
    QVAdminPrompter::Alert alert;
    alert.style = QVAdminPrompter::AlertStyle::Critical;
    alert.messageText = wrongKeychainTitle();
    alert.informativeText = wrongKeychainMessage();
    alert.buttons = {QVLocalized("Close")};
    prompter->runAlert(alert);
}

bool IAuthorizer::askTryAgain()
{
    QVAdminPrompter* prompter;
    {
        QMutexLocker lock(&m_lock);
        prompter = m_prompter;
    }
    if (!prompter)
        return false;
    QVAdminPrompter::Alert alert;
    alert.style = QVAdminPrompter::AlertStyle::Critical;
    alert.messageText = passwordMismatchText();
    alert.buttons = {QVLocalized("Try Again"), QVLocalized("Cancel")};
    // "Try Again" is button 0. "Cancel" gives 1 and an unanswered alert -1, and both end the
    // questions.
    return prompter->runAlert(alert) == 0;
}

// Asks until sudo accepts a pair or the user gives up. On success the pair is held in memory and
// the authorization is set; it goes to the keychain only if that was offered and ticked.
bool IAuthorizer::askForPair(const QString& prompt, bool offerKeychain)
{
    // One question at a time: a check that comes up while the dialog waits for its answer (a volume
    // mounted meanwhile makes an open dialog test its destination again) raises no second dialog.
    {
        QMutexLocker lock(&m_lock);
        if (m_askingThread == QThread::currentThread())
            return false;
        if (!m_askingThread)
            m_askingThread = QThread::currentThread();
    }
    // Clears the mark on every way out, but only this thread's own: if another thread was already
    // asking, its mark stays.
    const auto asked = qScopeGuard([this] {
        QMutexLocker lock(&m_lock);
        if (m_askingThread == QThread::currentThread())
            m_askingThread = nullptr;
    });
    for (;;) {
        // Set again in each round, because showDialogWithPrompt() switches the offer off after
        // each answer.
        setSaveToKeychainEnabledWithValue(offerKeychain, false);
        if (!showDialogWithPrompt(prompt))
            return false;
        QString login;
        QString password;
        bool save = false;
        {
            QMutexLocker lock(&m_lock);
            // Moves the answer out of the members, so no password is left there between rounds.
            login = std::exchange(m_dialogLogin, QString());
            password = std::exchange(m_dialogPassword, QString());
            save = std::exchange(m_dialogSaveToKeychain, false);
        }
        if (login.isEmpty()) {
            platform::wipeSecret(password);
            return false;
        }
        if (isValidAuthorizationWithLoginPassword(login, password)) {
            // Saved only after sudo has accepted the pair, so a mistyped password does not reach
            // the keychain.
            if (offerKeychain && save) {
                writeToKeychainNamePassword(login, password);
                m_store->setAdminInfoSaveToKeychain(true);
            }
            setLoginPassword(login, password);
            platform::wipeSecret(password);
            return true;
        }
        platform::wipeSecret(password);
        if (!askTryAgain())
            return false;
    }
}

void IAuthorizer::setTargetString(const QString& target)
{
    QMutexLocker lock(&m_lock);
    _targetString = target;
}

QString IAuthorizer::targetString() const
{
    QMutexLocker lock(&m_lock);
    return _targetString;
}

// Asks for a pair in order to store it. Unlike askForPair() it saves without a check box, leaves
// no authorization behind and does not touch the store's option.
bool IAuthorizer::userAuthorize()
{
    expireAdminData();
    for (;;) {
        setSaveToKeychainEnabledWithValue(false, false);
        if (!showDialogWithPrompt(promptForKeychain()))
            return false;
        QString login;
        QString password;
        {
            QMutexLocker lock(&m_lock);
            login = std::exchange(m_dialogLogin, QString());
            password = std::exchange(m_dialogPassword, QString());
            m_dialogSaveToKeychain = false;
        }
        if (login.isEmpty()) {
            platform::wipeSecret(password);
            return false;
        }
        if (isValidAuthorizationWithLoginPassword(login, password)) {
            // Checked only to store it: this is no privileged start.
            clearAuthorization();
            writeToKeychainNamePassword(login, password);
            setLoginPassword(login, password);
            platform::wipeSecret(password);
            return true;
        }
        platform::wipeSecret(password);
        if (!askTryAgain())
            return false;
    }
}

// Deletes both stored items but leaves the option and the pair in memory as they are.
void IAuthorizer::clearKeychain()
{
    m_store->deleteItem(QString::fromLatin1(cnsKeychainAdminNameTitle), QString::fromLatin1(cnsKeychainAdminNameKind),
                        QString::fromLatin1(cnsKeychainAdminNameUser));
    m_store->deleteItem(QString::fromLatin1(cnsKeychainAdminPasswordTitle),
                        QString::fromLatin1(cnsKeychainAdminPasswordKind),
                        QString::fromLatin1(cnsKeychainAdminPasswordUser));
}

// Name and password are two separate items; their account names must match the ones
// keychainAuthorize() looks up.
void IAuthorizer::writeToKeychainNamePassword(const QString& name, const QString& password)
{
    m_store->writeItem(QString::fromLatin1(cnsKeychainAdminNameTitle), QString::fromLatin1(cnsKeychainAdminNameKind),
                       QString::fromLatin1(cnsKeychainAdminNameUser), name);
    m_store->writeItem(QString::fromLatin1(cnsKeychainAdminPasswordTitle),
                       QString::fromLatin1(cnsKeychainAdminPasswordKind),
                       QString::fromLatin1(cnsKeychainAdminPasswordUser), password);
}

// Wipes the old password before replacing it and starts the idle time of the new pair.
void IAuthorizer::setLoginPassword(const QString& login, const QString& password)
{
    QMutexLocker lock(&m_lock);
    platform::wipeSecret(_password);
    _login = login;
    _password = platform::unsharedCopy(password);
    m_heldPairLastUse = QVSecCount();
}

// Puts one question to the prompter and leaves the answer in the m_dialog members for the caller
// to take. False means cancelled or not asked, with no password left in those members by an
// answer.
bool IAuthorizer::showDialogWithPrompt(const QString& prompt)
{
    // No dialog during an unattended run.
    if (g_startedByLauncher.load())
        return false;
    QVAdminPrompter* prompter;
    QVAdminPrompter::PasswordRequest request;
    {
        QMutexLocker lock(&m_lock);
        prompter = m_prompter;
        request.showSaveToKeychain = _saveToKeychainEnabled;
        request.saveToKeychainValue = _saveToKeychainValue;
    }
    if (!prompter)
        return false;
    request.prompt = prompt;
    request.userName = loginName();
    // Called without the lock: the dialog may stay open for long, and checks made meanwhile need
    // the lock.
    QVAdminPrompter::PasswordAnswer answer = prompter->askForPassword(request);

    QMutexLocker lock(&m_lock);
    // The check box is offered again only when asked for again.
    _saveToKeychainEnabled = false;
    m_authorizationCreated = answer.accepted;
    platform::wipeSecret(m_dialogPassword);
    if (!answer.accepted) {
        platform::wipeSecret(answer.password);
        m_dialogLogin.clear();
        m_dialogSaveToKeychain = false;
        return false;
    }
    m_dialogLogin = answer.userName;
    m_dialogPassword = platform::unsharedCopy(answer.password);
    m_dialogSaveToKeychain = answer.saveToKeychain;
    platform::wipeSecret(answer.password);
    return true;
}

void IAuthorizer::setSaveToKeychainEnabledWithValue(bool enabled, bool value)
{
    QMutexLocker lock(&m_lock);
    _saveToKeychainEnabled = enabled;
    _saveToKeychainValue = value;
}

// The value is written even when the offer is off; null skips it.
bool IAuthorizer::isSaveToKeychainEnabledWithValue(bool* value) const
{
    QMutexLocker lock(&m_lock);
    if (value)
        *value = _saveToKeychainValue;
    return _saveToKeychainEnabled;
}

// Starts a program with rights that can be had without asking: root or password-free sudo, the
// held pair, or else the stored one. The stored pair is used here whatever the store's option
// says, and a refusal raises no alert.
bool IAuthorizer::runAsRootProgramArgsArray(const QString& program, const QStringList& arguments,
                                            std::unique_ptr<platform::Process>* process)
{
    expireAdminData();
    if (!rootAutorize()) {
        if (!sudoUsable())
            return false;
        QString login;
        QString password;
        if (!heldPair(&login, &password)) {
            const QString nameAccount = QString::fromLatin1(cnsKeychainAdminNameUser);
            const QString passwordAccount = QString::fromLatin1(cnsKeychainAdminPasswordUser);
            if (!m_store->hasItem(nameAccount) || !m_store->hasItem(passwordAccount))
                return false;
            login = m_store->readItem(nameAccount);
            password = m_store->readItem(passwordAccount);
            if (login.isEmpty() || password.isEmpty()) {
                platform::wipeSecret(password);
                return false;
            }
        }
        const bool granted = isValidAuthorizationWithLoginPassword(login, password);
        platform::wipeSecret(password);
        if (!granted)
            return false;
    }
    platform::ProcessRequest procRequest(program, arguments);
    // Its output goes where ours goes.
    procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorToParent;
    procRequest.standardOutputFd = STDOUT_FILENO;
    const bool applied = applyTo(procRequest);
    // The rights cover this one start. They are dropped before the result is looked at, so a
    // failed wrap leaves none behind either.
    release();
    if (!applied)
        return false;
    std::unique_ptr<platform::Process> started = platform::Process::start(procRequest);
    // Precedes the null test so that the input is wiped after a failed start too.
    platform::wipeSecret(procRequest.standardInput);
    if (!started)
        return false;
    // Without a place to put it, the handle is dropped on return and the caller cannot follow the
    // process.
    if (process)
        *process = std::move(started);
    return true; // a dropped process is reaped once it ends
}

// ---- Lifetime of the held pair

void IAuthorizer::clearAdminData()
{
    QMutexLocker lock(&m_lock);
    platform::wipeSecret(_password);
    _login.clear();
    platform::wipeSecret(g_lastCheck.password);
    // Forgets sudo's last answer too, so the next check has to run sudo again.
    g_lastCheck = {};
}

// There is no timer: the checks call this first, and a pair idle for too long goes at that moment.
// While a run holds the pair it stays, however long the run takes.
void IAuthorizer::expireAdminData()
{
    QMutexLocker lock(&m_lock);
    if (m_runHolds > 0 || (_login.isEmpty() && _password.isEmpty()))
        return;
    if (QVSecCount() - m_heldPairLastUse >= kHeldPairIdleSecs) {
        platform::wipeSecret(_password);
        _login.clear();
    }
}

// Holds are counted so that runs may overlap: with two runs the count is 2, and expiry starts
// again only when both have ended. The hold calls back on destruction, so the authoriser must
// outlive it.
IAuthorizer::RunHold IAuthorizer::holdForRun()
{
    QMutexLocker lock(&m_lock);
    ++m_runHolds;
    return RunHold(this);
}

void IAuthorizer::releaseHold()
{
    QMutexLocker lock(&m_lock);
    if (m_runHolds > 0)
        --m_runHolds;
    // The idle time counts from the end of the run.
    m_heldPairLastUse = QVSecCount();
}

IAuthorizer::RunHold::RunHold(IAuthorizer* owner)
    : m_owner(owner)
{
}

IAuthorizer::RunHold::~RunHold()
{
    if (m_owner)
        m_owner->releaseHold();
}

// The source loses its owner, so one hold is given back exactly once.
IAuthorizer::RunHold::RunHold(RunHold&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
{
}

IAuthorizer::RunHold& IAuthorizer::RunHold::operator=(RunHold&& other) noexcept
{
    if (this != &other) {
        // The hold already kept here is given back before the new one is taken over; otherwise its
        // count would never go down and the pair would not expire.
        if (m_owner)
            m_owner->releaseHold();
        m_owner = std::exchange(other.m_owner, nullptr);
    }
    return *this;
}

// ---- Texts

QString IAuthorizer::loginName() { return platform::UserAccount::realLoginName(); }

QString IAuthorizer::promptForProcess(const QString& target)
{
    // An empty target, as after authorize() has cleared it, reads "for current process".
    const QString process = target.isEmpty() ? QVLocalized("current") : target;
    return QVFormat(QVLocalized("Enter your admin password to allow\n%@ to use it for %@ process"), QVAppName(), process);
}

QString IAuthorizer::promptForAdministrativePrivileges()
{
    return QVFormat(QVLocalized("Enter the administrator password to allow %@ to use it for administrative privileges."),
                    QVAppName());
}

QString IAuthorizer::promptForKeychain()
{
    return QVFormat(QStringLiteral("Type your admin password to allow %@ to save it in Keychain and use it when "
                                   "required for backup/sync processes"),
                    QVAppName());
}

QString IAuthorizer::passwordMismatchText()
{
    return QVLocalized("The password you entered does not match the admin password.");
}

QString IAuthorizer::wrongKeychainTitle()
{
    return QVLocalized("The password from Keychain does not match the admin password or was not found.");
}

// The placeholder here is %1, filled by QString::arg, unlike the %@ that QVFormat() fills in the
// prompts above.
QString IAuthorizer::wrongKeychainMessage()
{
    // The option by the name the Preferences show it under.
    return QVLocalized("In the Preferences dialog, please re-enter it using the \"%1\" option.")
        .arg(QVLocalized(cnsAdminInfoSaveToKeychainTitle));
}
