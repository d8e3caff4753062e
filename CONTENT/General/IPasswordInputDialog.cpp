/*
 * Asks for a project's password in one of three modal windows and can remember the answer in the
 * keychain. The caller sets title and UUID, calls one of the two execute methods, and reads
 * password() after it returns true. While runWindow blocks in the view's modal loop, user actions
 * come in through typeText, setSwitch, leaveField and click. They change the control states kept
 * here, and controlChanged announces the changes. An accepted OK reaches stop, which copies the
 * password before ending the loop. Title and UUID are dropped as each request ends, so they must
 * be set again for the next.
 */
#include "IPasswordInputDialog.h"

#include "QVOpenQuestions.h"

#include "RZKeychain.h"
#include "Vantolex.h"

#include <algorithm>
#include <mutex>

using Control = IPasswordInputDialog::Control;
using Window = IPasswordInputDialog::Window;

namespace {

// Passes the same item kind to RZKeychain in all four operations, so an item added here is found
// again by the later lookups.
class UserKeychain : public IPasswordInputDialog::KeychainAccess {
public:
    bool hasItem(const QString& itemName, const QString& account) override
    {
        return RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(
            itemName, QString::fromUtf8(cnsPasswordForBackupProject), account);
    }
    QString password(const QString& itemName, const QString& account) override
    {
        return RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(
            itemName, QString::fromUtf8(cnsPasswordForBackupProject), account);
    }
    bool add(const QString& itemName, const QString& account, const QString& password) override
    {
        return RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(
            itemName, QString::fromUtf8(cnsPasswordForBackupProject), account, password);
    }
    bool modify(const QString& itemName, const QString& account, const QString& password) override
    {
        return RZKeychain::modifyKeychainItemWithItemKindForUsernameWithNewPassword(
            itemName, QString::fromUtf8(cnsPasswordForBackupProject), account, password);
    }
};

// Drops a text that held a password: its characters are overwritten where no one else shares them.
void wipe(QString& text)
{
    // Writing through begin() on a shared string would first make a private copy and overwrite
    // that, so shared text is merely released.
    if (text.isDetached())
        std::fill(text.begin(), text.end(), QChar(u'\0'));
    // The text is null from here on; callers that need an empty, non-null field assign one
    // afterwards.
    text = QString();
}

// The constructor enters a default state for each of these, so later lookups of them through
// state() find an entry and insert none.
constexpr Control kAllControls[] = {
    Control::SmallPrompt, Control::SmallPassword, Control::SmallRemember, Control::SmallWarning,
    Control::SmallOk, Control::SmallCancel, Control::FullPrompt, Control::FullPassword,
    Control::FullVerify, Control::FullNote, Control::FullRemember, Control::FullOk,
    Control::FullCancel, Control::DIProtect, Control::DIPassword, Control::DIVerify,
    Control::DIMismatchIcon, Control::DIRemember, Control::DISizeLimit, Control::DISourceNote,
    Control::DIWarning, Control::DIOk, Control::DICancel,
};

} // namespace

std::unique_ptr<IPasswordInputDialog::KeychainAccess> IPasswordInputDialog::userKeychain()
{
    return std::make_unique<UserKeychain>();
}

namespace {
// Guards g_viewFactory, which setViewFactory writes and sharedPasswordInputDialog reads.
std::mutex g_viewFactoryLock;
IPasswordInputDialog::ViewFactory g_viewFactory;
} // namespace

// Counts only until the shared dialog exists; once made, that dialog keeps the view it got from
// the earlier factory.
void IPasswordInputDialog::setViewFactory(ViewFactory factory)
{
    std::lock_guard<std::mutex> lock(g_viewFactoryLock);
    g_viewFactory = std::move(factory);
}

// Gives null as long as no factory is set. That failure is not remembered, so a call after
// setViewFactory can still succeed.
IPasswordInputDialog* IPasswordInputDialog::sharedPasswordInputDialog()
{
    static IPasswordInputDialog* shared = nullptr;
    if (shared)
        return shared;
    // The factory is copied under the lock and called after its release, so a factory that itself
    // calls setViewFactory does not deadlock.
    ViewFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_viewFactoryLock);
        factory = g_viewFactory;
    }
    if (!factory) {
        qWarning("%s", kLoadFailedLog);
        return nullptr;
    }
    // Lives for the whole run, as its windows do.
    shared = new IPasswordInputDialog(nullptr);
    // The view comes second because the factory takes the dialog as its argument.
    shared->setView(factory(shared));
    return shared;
}

IPasswordInputDialog::IPasswordInputDialog(std::unique_ptr<View> view, std::unique_ptr<KeychainAccess> keychain,
                                           QObject* parent)
    : QObject(parent)
    , m_view(std::move(view))
    , m_keychain(keychain ? std::move(keychain) : userKeychain())
    , m_sizeFormatter(QVFormatter::create(this))
{
    // The states are written directly in this constructor, so no controlChanged is emitted for
    // these starting values.
    for (Control c : kAllControls)
        m_controls.insert(c, ControlState());
    const QString remember = QString::fromUtf8(kRememberTitle);
    for (Control c : {Control::SmallRemember, Control::FullRemember, Control::DIRemember}) {
        state(c).text = remember;
        state(c).checked = m_passwordInKeychain;
    }
    state(Control::SmallPrompt).text = QString::fromUtf8(kSecurePrompt);
    state(Control::FullPrompt).text = tr("Enter a new password to secure the backup");
    state(Control::FullNote).text =
        tr("Keep this password in a safe place: the backup cannot be restored without it.");
    state(Control::DIProtect).text = tr("Protect the disk image with a password");
    state(Control::DIProtect).checked = true;
    for (Control c : {Control::SmallOk, Control::FullOk, Control::DIOk})
        state(c).text = tr("OK");
    for (Control c : {Control::SmallCancel, Control::FullCancel, Control::DICancel})
        state(c).text = tr("Cancel");
    for (Control c : {Control::SmallWarning, Control::DIWarning, Control::DIMismatchIcon})
        state(c).visible = false;
    // Stays off until controlTextDidChange sees text in the password field.
    state(Control::FullOk).enabled = false;
}

// Text typed while no window was running is still in the fields, so they are emptied here along
// with the taken password.
IPasswordInputDialog::~IPasswordInputDialog()
{
    forgetPassword();
    clearPasswordFields();
}

// Must not be called while a window runs: it would destroy the view whose runModal has not yet
// returned, and stop uses m_view without a null test.
void IPasswordInputDialog::setView(std::unique_ptr<View> view) { m_view = std::move(view); }

// ---- Control state

Window IPasswordInputDialog::windowOf(Control control)
{
    // Rests on the order of the enumerators: each window's controls stand together, with
    // SmallCancel and FullCancel closing their groups. A control declared after FullCancel counts
    // as part of the DICreation window.
    if (control <= Control::SmallCancel)
        return Window::Small;
    if (control <= Control::FullCancel)
        return Window::Full;
    return Window::DICreation;
}

// Returns a reference to the live state, not a snapshot, so a later change to the control shows
// through it. A control without an entry reads as the default state and is not added.
const IPasswordInputDialog::ControlState& IPasswordInputDialog::controlState(Control control) const
{
    static const ControlState none;
    const auto it = m_controls.constFind(control);
    return it == m_controls.cend() ? none : *it;
}

// Whoever writes through this reference must emit controlChanged themselves, as
// clearPasswordFields does.
IPasswordInputDialog::ControlState& IPasswordInputDialog::state(Control control) { return m_controls[control]; }

void IPasswordInputDialog::setText(Control control, const QString& text)
{
    ControlState& s = state(control);
    // Qt compares a null and an empty string as equal, so the null test is needed for a change
    // from one to the other to count.
    if (s.text == text && s.text.isNull() == text.isNull())
        return;
    s.text = text;
    emit controlChanged(control);
}

void IPasswordInputDialog::setChecked(Control control, bool checked)
{
    ControlState& s = state(control);
    // An unchanged value ends here, so a listener that writes the same state back from
    // controlChanged starts no endless round. The new value is stored before the signal, so
    // listeners read it.
    if (s.checked == checked)
        return;
    s.checked = checked;
    emit controlChanged(control);
}

void IPasswordInputDialog::setEnabled(Control control, bool enabled)
{
    ControlState& s = state(control);
    if (s.enabled == enabled)
        return;
    s.enabled = enabled;
    emit controlChanged(control);
}

void IPasswordInputDialog::setVisible(Control control, bool visible)
{
    ControlState& s = state(control);
    if (s.visible == visible)
        return;
    s.visible = visible;
    emit controlChanged(control);
}

std::optional<Control> IPasswordInputDialog::focusedControl(Window window) const
{
    // setupDialog fills in the small and full windows, prepareDICreation the third; a window not
    // yet prepared has no entry.
    const auto it = m_focus.constFind(window);
    if (it == m_focus.cend())
        return std::nullopt;
    return *it;
}

// ---- Settings

void IPasswordInputDialog::setTitle(const QString& projectTitle) { m_title = projectTitle; }
// Serves as the keychain account, while the title gives the item name; a request with either one
// empty is refused.
void IPasswordInputDialog::setUUID(const QString& projectUUID) { m_uuid = projectUUID; }

// Unlike title and UUID, this choice outlasts the request and becomes the starting state of the
// remember switches in the next one.
void IPasswordInputDialog::setPasswordInKeychain(bool remember)
{
    m_passwordInKeychain = remember;
    for (Control c : {Control::SmallRemember, Control::FullRemember, Control::DIRemember})
        setChecked(c, remember);
}

void IPasswordInputDialog::setPasswordMD5(const std::optional<IPasswordMD5>& digest) { m_testDigest = digest; }

void IPasswordInputDialog::setDICreationSourceSizeNote(const QString& note)
{
    // setText tells null and empty apart, so a null note is stored as an empty one.
    m_sourceSizeNote = note.isNull() ? QStringLiteral("") : note;
}

// Read when the DICreation window is prepared; a window already open keeps its old minimum.
void IPasswordInputDialog::setMinSizeInGB(double gigabytes) { m_minSizeInGB = gigabytes; }

// ---- Requests

void IPasswordInputDialog::logUndefinedProject() const
{
    // The console ends the line itself.
    qWarning("%s", QByteArray(kUndefinedProjectLog).chopped(1).constData());
}

// Each way out of the execute methods ends here, after any keychain write, which still needs title
// and UUID. m_password is left alone because the caller reads it afterwards.
void IPasswordInputDialog::endRequest()
{
    m_title.clear();
    m_uuid.clear();
    m_testDigest.reset();
    m_prompt.clear();
}

// True means that a password was accepted, remembered or typed. A remembered one is used only if
// it matches testDigest; without a digest it cannot be checked, so the window opens.
bool IPasswordInputDialog::executeTypeTestPasswordMD5CanChangePasswordIncrementalBackup(
    int type, const std::optional<IPasswordMD5>& testDigest, bool canChangePassword, bool incrementalBackup)
{
    // Done before the first possible return, so a refused request cannot leave the previous
    // password readable.
    forgetPassword();
    if (m_title.isEmpty() || m_uuid.isEmpty()) {
        logUndefinedProject();
        endRequest();
        return false;
    }
    m_type = type;
    m_testDigest = testDigest;
    m_canChangePassword = canChangePassword;
    m_incrementalBackup = incrementalBackup;

    // A remembered password that matches needs no window.
    if (m_passwordInKeychain && m_testDigest) {
        const QString itemName = RZKeychain::projectPasswordItemName(m_title);
        if (m_keychain->hasItem(itemName, m_uuid)) {
            QString remembered = m_keychain->password(itemName, m_uuid);
            if (m_testDigest->correspondsToPassword(remembered)) {
                // Both strings now share their characters, so the wipe below only lets go of this
                // reference and m_password stays intact.
                m_password = remembered;
                wipe(remembered);
                endRequest();
                return true;
            }
            wipe(remembered);
        }
    }

    m_windowTitles[Window::Small] = m_title;
    m_windowTitles[Window::Full] = m_title;
    // The small window shows the project title and the securing prompt when the password may be
    // changed, otherwise the restore title and prompt.
    if (m_canChangePassword) {
        m_windowTitles[Window::Small] = m_title.isEmpty() ? QString::fromUtf8(kBackupPasswordTitle) : m_title;
        setText(Control::SmallPrompt, QString::fromUtf8(kSecurePrompt));
    } else {
        m_windowTitles[Window::Small] = QString::fromUtf8(kRestorePasswordTitle);
        setText(Control::SmallPrompt, QString::fromUtf8(kRestorePrompt));
    }
    // A prompt set for this request replaces either standard one; endRequest clears it again.
    if (!m_prompt.isEmpty())
        setText(Control::SmallPrompt, m_prompt);
    setText(Control::SmallRemember, QString::fromUtf8(kRememberTitle));
    setText(Control::FullRemember, QString::fromUtf8(kRememberTitle));
    setupDialog();

    int code = 0;
    if (type == kTypeEnter)
        code = runWindow(Window::Small);
    else if (type == kTypeSet)
        code = runWindow(Window::Full);
    else {
        endRequest();
        return false;
    }

    const bool ok = code == kModalOk;
    // The fields are already empty here, but on OK runWindow has kept m_password. An empty
    // password is accepted without being stored.
    if (ok && m_passwordInKeychain && !m_password.isEmpty())
        storePasswordInKeychain();
    endRequest();
    return ok;
}

// Looks up no remembered password and tests no digest. With the protect switch off, OK still
// returns true and password() is then empty.
bool IPasswordInputDialog::executeDICreation()
{
    forgetPassword();
    m_type = kTypeDICreation;
    if (m_title.isEmpty() || m_uuid.isEmpty()) {
        logUndefinedProject();
        endRequest();
        return false;
    }
    m_windowTitles[Window::Small] = m_title;
    m_windowTitles[Window::Full] = m_title;
    m_windowTitles[Window::DICreation] = m_title;
    prepareDICreation();

    const bool ok = runWindow(Window::DICreation) == kModalOk;
    // Only what was typed in this window, and only with protection on.
    if (ok && m_passwordInKeychain && !m_password.isEmpty())
        storePasswordInKeychain();
    endRequest();
    return ok;
}

// Blocks until the view's modal loop ends. However it ends, the password fields are emptied;
// m_password survives only with kModalOk.
int IPasswordInputDialog::runWindow(Window window)
{
    // A closing program has nobody to answer; a quit answers an open window Cancel.
    if (QVOpenQuestions::isClosing()) {
        forgetPassword();
        clearPasswordFields();
        return kModalCancel;
    }
    // Opens the way for answers: stop, clickOk, clickYes and windowWillClose do nothing while no
    // window is marked as running.
    m_running = window;
    m_stopped = false;
    // This object lives until the method returns. Should its callback run after m_running is reset
    // below, stop returns at once.
    const QVOpenQuestions::Open open([this] { stop(kModalCancel); });
    const int code = m_view ? m_view->runModal(window) : 0;
    // m_running is still set while the window closes. A windowWillClose arriving now reaches stop,
    // where m_stopped from the first answer turns it away.
    if (m_view)
        m_view->closeWindow(window);
    m_running.reset();
    m_stopped = false;
    if (code != kModalOk)
        forgetPassword();
    // After OK the field still shares its characters with m_password, so wipe releases the field's
    // reference and the password remains whole.
    clearPasswordFields();
    return code;
}

void IPasswordInputDialog::stop(int code)
{
    // The first answer counts: a Cancel that follows an OK before the loop has ended changes
    // nothing.
    if (!m_running || m_stopped)
        return;
    // Must happen before the loop ends, since runWindow empties the fields right after it.
    if (code == kModalOk)
        takePassword(*m_running);
    m_stopped = true;
    m_view->stopModal(*m_running, code);
}

void IPasswordInputDialog::takePassword(Window window)
{
    forgetPassword();
    switch (window) {
    case Window::Small:
        m_password = controlState(Control::SmallPassword).text;
        break;
    case Window::Full:
        m_password = controlState(Control::FullPassword).text;
        break;
    case Window::DICreation:
        // Text typed before protection was switched off stays in the field, so the switch decides
        // here whether it counts.
        m_password = controlState(Control::DIProtect).checked ? controlState(Control::DIPassword).text : QString();
        break;
    }
    if (m_password.isNull())
        m_password = QStringLiteral("");
}

void IPasswordInputDialog::clearPasswordFields()
{
    for (Control c : {Control::SmallPassword, Control::FullPassword, Control::FullVerify, Control::DIPassword,
                      Control::DIVerify}) {
        // Works on the stored string itself, because setText would replace the old characters
        // without overwriting them.
        QString& text = state(c).text;
        if (!text.isEmpty()) {
            wipe(text);
            text = QStringLiteral("");
            emit controlChanged(c);
        }
    }
}

void IPasswordInputDialog::storePasswordInKeychain()
{
    // The same item name and account are used for the lookup at the start of the next request, so
    // both places must change together.
    const QString itemName = RZKeychain::projectPasswordItemName(m_title);
    // A failed write is the keychain's to report.
    if (m_keychain->hasItem(itemName, m_uuid))
        m_keychain->modify(itemName, m_uuid, m_password);
    else
        m_keychain->add(itemName, m_uuid, m_password);
}

QString IPasswordInputDialog::password() const
{
    // A null answer means that the last request's type was out of range; within the range the
    // answer may be empty but is not null.
    if (m_type < kTypeEnter || m_type > kTypeDICreation)
        return QString();
    return m_password.isNull() ? QStringLiteral("") : m_password;
}

// A string handed out by password() shares its characters with m_password, so while a caller holds
// one they are released here and not overwritten.
void IPasswordInputDialog::forgetPassword() { wipe(m_password); }

// Reads the field's text, which is not emptied when the window closes, so the limit can be asked
// for after executeDICreation until the next preparation.
qint64 IPasswordInputDialog::sizeLimit() const
{
    return localeIntegerValue(controlState(Control::DISizeLimit).text, m_sizeFormatter->locale());
}

bool IPasswordInputDialog::needActivateOkButton() const
{
    if (!controlState(Control::DIProtect).checked)
        return true;
    const QString& verify = controlState(Control::DIVerify).text;
    // Testing one field for text is enough, as equality carries it to the other: two empty fields
    // give false, "ab" twice gives true, "ab" and "abc" give false.
    return !verify.isEmpty() && verify == controlState(Control::DIPassword).text;
}

// ---- Preparing the windows

void IPasswordInputDialog::setupDialog()
{
    // Also runs after Cancel, Close, No and a successful Yes, not just before a window opens.
    setVisible(Control::SmallWarning, false);
    m_focus[Window::Small] = Control::SmallPassword;
    m_focus[Window::Full] = Control::FullPassword;
    clearPasswordFields();
    setEnabled(Control::FullOk, false);
    // Unlike FullOk this starts enabled, because an empty password may be submitted here;
    // validateSmall decides whether it passes.
    setEnabled(Control::SmallOk, true);
    setChecked(Control::SmallRemember, m_passwordInKeychain);
    setChecked(Control::FullRemember, m_passwordInKeychain);
}

QString IPasswordInputDialog::sizeText(double value) const
{
    // Two decimals in the field's own locale, so the formatter and every later reading agree on it.
    QLocale writer = m_sizeFormatter->locale();
    // In an English locale 1234.5 becomes "1234.50", not "1,234.50".
    writer.setNumberOptions(writer.numberOptions() | QLocale::OmitGroupSeparator);
    return writer.toString(value, 'f', 2);
}

void IPasswordInputDialog::prepareDICreation()
{
    m_focus[Window::DICreation] = Control::DISizeLimit;
    clearPasswordFields();
    setVisible(Control::DIMismatchIcon, false);
    setVisible(Control::DIWarning, false);
    setChecked(Control::DIProtect, true);
    // setChecked does not run changeDICreationPasswordOptions, so fields disabled in an earlier
    // run with protection off must be enabled again here.
    setEnabled(Control::DIPassword, true);
    setEnabled(Control::DIVerify, true);
    setEnabled(Control::DIRemember, true);
    m_sizeFormatter->clear();
    // A negative minimum is passed on as zero: -5 gives max(0.0, -5) = 0.
    m_sizeFormatter->setMinValue(std::max(0.0, m_minSizeInGB));
    setText(Control::DISizeLimit, m_sizeFormatter->stringForObjectValue(m_minSizeInGB));
    setText(Control::DISourceNote, m_sourceSizeNote);
    // Hiding the field leaves its text in place, so sizeLimit() still reads the value set above.
    setVisible(Control::DISizeLimit, m_sizeLimitAsked);
    setChecked(Control::DIRemember, m_passwordInKeychain);
}

// ---- Checks on OK

bool IPasswordInputDialog::validateSmall()
{
    // With no digest there is nothing to compare with, so any text passes, even an empty one.
    if (!m_testDigest)
        return true;
    // A reference to the field's live text, so the choice between the blank and the wrong message
    // must come before the field is emptied.
    const QString& typed = controlState(Control::SmallPassword).text;
    if (m_testDigest->correspondsToPassword(typed.isNull() ? QStringLiteral("") : typed))
        return true;
    // The small window has one field: a password that is not the project's is wrong. The field is
    // emptied for the next try.
    setText(Control::SmallWarning, QString::fromUtf8(typed.isEmpty() ? kPasswordBlank : kPasswordWrong));
    setVisible(Control::SmallWarning, true);
    // Emptied directly and not through typeText, which would hide the warning just shown.
    QString& field = state(Control::SmallPassword).text;
    if (!field.isEmpty()) {
        wipe(field);
        field = QStringLiteral("");
        emit controlChanged(Control::SmallPassword);
    }
    return false;
}

bool IPasswordInputDialog::validateFull()
{
    const QString& typed = controlState(Control::FullPassword).text;
    // Two empty fields are equal but still refused, with the same alert as a mismatch.
    if (!typed.isEmpty() && typed == controlState(Control::FullVerify).text)
        return true;
    if (m_view)
        m_view->beep();
    // Captures this dialog by pointer, so the dialog must outlive the sheet. The window stays open
    // meanwhile, as the refusal below keeps clickOk from stopping it.
    auto ended = [this] {
        setText(Control::FullPassword, QStringLiteral(""));
        setText(Control::FullVerify, QStringLiteral(""));
    };
    if (m_view)
        m_view->showCriticalSheet(Window::Full, QString::fromUtf8(kVerifyMismatchAlert), ended);
    else
        ended();
    return false;
}

bool IPasswordInputDialog::validateDialogInfo()
{
    // With protection off the two password fields are not looked at, whatever they hold.
    if (!controlState(Control::DIProtect).checked)
        return true;
    const QString& typed = controlState(Control::DIPassword).text;
    const QString& verify = controlState(Control::DIVerify).text;
    // Tested before the comparison, so "ab" with an empty second field is reported as blank, not
    // as a mismatch.
    if (typed.isEmpty() || verify.isEmpty()) {
        setText(Control::DIWarning, QString::fromUtf8(kPasswordBlank));
        setVisible(Control::DIWarning, true);
        return false;
    }
    if (typed != verify) {
        setText(Control::DIWarning, QString::fromUtf8(kPasswordsDoNotMatch));
        setVisible(Control::DIWarning, true);
        setVisible(Control::DIMismatchIcon, true);
        return false;
    }
    return true;
}

// ---- Actions

void IPasswordInputDialog::clickOk()
{
    if (!m_running)
        return;
    bool accepted = false;
    switch (*m_running) {
    case Window::Small:
        accepted = validateSmall();
        break;
    case Window::Full:
        accepted = validateFull();
        break;
    case Window::DICreation: {
        // As when the size field is left: a size below the minimum is raised to it.
        QString size = controlState(Control::DISizeLimit).text;
        // Corrects a copy, so that setText can see the difference and announce it. The corrected
        // size stays even if the password check then refuses.
        m_sizeFormatter->fixup(size);
        setText(Control::DISizeLimit, size);
        accepted = validateDialogInfo();
        break;
    }
    }
    // A refused answer leaves the modal loop running with its warning or alert, so the user can
    // try again.
    if (accepted)
        stop(kModalOk);
}

void IPasswordInputDialog::clickCancel()
{
    // Cancel takes no password, and the reset then empties the fields of all three windows. With
    // no window running, only the reset happens. Close and No work the same way.
    stop(kModalCancel);
    setupDialog();
}

void IPasswordInputDialog::clickClose()
{
    stop(kModalCancel);
    setupDialog();
}

void IPasswordInputDialog::clickNo()
{
    stop(kModalCancel);
    setupDialog();
}

void IPasswordInputDialog::clickYes()
{
    // Confirms as OK does, with the same checks.
    if (!m_running)
        return;
    // The window may already have been answered, so the value before the click is kept to tell
    // whether this click ended it.
    const bool wasStopped = m_stopped;
    clickOk();
    // stop has already copied the password, so emptying the fields loses nothing. After a refusal
    // the reset is skipped and the warning stays visible.
    if (m_stopped && !wasStopped)
        setupDialog();
}

void IPasswordInputDialog::changePasswordInKeychain(Control sender)
{
    // The other windows' remember switches are not touched here; they catch up when they are next
    // prepared.
    m_passwordInKeychain = controlState(sender).checked;
}

void IPasswordInputDialog::changeDICreationPasswordOptions()
{
    // Only the enabled states change. Typed passwords stay in the fields and count again if
    // protection is switched back on.
    const bool on = controlState(Control::DIProtect).checked;
    setEnabled(Control::DIPassword, on);
    setEnabled(Control::DIVerify, on);
    setEnabled(Control::DIRemember, on);
    setVisible(Control::DIWarning, false);
    setVisible(Control::DIMismatchIcon, false);
}

void IPasswordInputDialog::changeVerifyPassword()
{
    // Called when the verify field is left, so a half-typed repetition is not marked as a
    // mismatch. Two empty fields count as equal.
    setVisible(Control::DIMismatchIcon,
               controlState(Control::DIPassword).text != controlState(Control::DIVerify).text);
}

void IPasswordInputDialog::changeSizeLimit()
{
    m_sizeFormatter->clear();
    // Reads with the same locale that sizeText writes in, so the rewritten text can be read back.
    // A value of 7 shows as "7.00" in an English locale.
    const double value = localeDoubleValue(controlState(Control::DISizeLimit).text, m_sizeFormatter->locale());
    setText(Control::DISizeLimit, sizeText(value));
}

void IPasswordInputDialog::controlTextDidChange(Control control)
{
    setVisible(Control::SmallWarning, false);
    setVisible(Control::DIWarning, false);
    // Only the presence of text matters for the button; whether the repetition agrees is left to
    // validateFull.
    if (control == Control::FullPassword || control == Control::SmallPassword)
        setEnabled(Control::FullOk, !controlState(control).text.isEmpty());
    // A changed password makes the earlier repetition void, so it must be typed again. setText
    // does not call this method, so nothing recurses.
    if (control == Control::DIPassword) {
        setText(Control::DIVerify, QStringLiteral(""));
        setVisible(Control::DIMismatchIcon, false);
    }
}

void IPasswordInputDialog::windowWillClose(Window window)
{
    // A close notice for a window other than the running one must not cancel the request in
    // progress.
    if (m_running && *m_running == window)
        stop(kModalCancel);
}

// ---- User side

bool IPasswordInputDialog::typeText(Control field, const QString& text)
{
    if (field == Control::DISizeLimit) {
        // Only text that can never become a number in range is refused, so intermediate input
        // passes while it is being typed. On false nothing is stored.
        if (m_sizeFormatter->isPartialStringValid(text) == QValidator::Invalid)
            return false;
    }
    // Stored first, because controlTextDidChange reads the new text from the control state.
    setText(field, text);
    controlTextDidChange(field);
    return true;
}

void IPasswordInputDialog::setSwitch(Control control, bool on)
{
    // Must come before the handlers below, which take the switch's position from the control state
    // and not from an argument.
    setChecked(control, on);
    switch (control) {
    case Control::SmallRemember:
    case Control::FullRemember:
    case Control::DIRemember:
        changePasswordInKeychain(control);
        break;
    case Control::DIProtect:
        changeDICreationPasswordOptions();
        break;
    default:
        break;
    }
}

void IPasswordInputDialog::leaveField(Control field)
{
    // These two checks wait until the field is left, so they judge finished input; leaving other
    // fields has no effect.
    if (field == Control::DIVerify)
        changeVerifyPassword();
    else if (field == Control::DISizeLimit)
        changeSizeLimit();
}

void IPasswordInputDialog::click(Control button)
{
    switch (button) {
    case Control::SmallOk:
    case Control::FullOk:
    case Control::DIOk:
        // A click on a disabled OK is ignored. Which check runs depends on the running window, not
        // on which of the three buttons was named.
        if (controlState(button).enabled)
            clickOk();
        break;
    case Control::SmallCancel:
    case Control::FullCancel:
    case Control::DICancel:
        clickCancel();
        break;
    default:
        break;
    }
}
