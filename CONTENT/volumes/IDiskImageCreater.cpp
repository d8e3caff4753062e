/*
 * Takes a disk image from the user's choice of a file to a mounted volume. runModal opens the
 * panel through the View; when the user confirms a name, the View calls panelValidateURL, which
 * checks the input and runs diskCreate before the panel may close. Control changes go into
 * m_controls, and most are announced by controlChanged, so windows only mirror that state. The
 * outcome travels through the static g_result: setup and diskCreate clear it, a successful
 * creation fills it, and runModal reads it. Hence setup has to come before runModal, or an earlier
 * UUID would pass for a new success.
 */
#include "IDiskImageCreater.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVMessageTables.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/SecretWipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>

namespace {

std::mutex g_viewFactoryLock;
IDiskImageCreater::ViewFactory g_viewFactory;

// Guards g_result, which belongs to the process and not to one dialog: a second instance
// overwrites what the first one left.
std::mutex g_resultLock;
QString g_result; // partition UUID of the last creation

void setResult(const QString& uuid)
{
    std::lock_guard<std::mutex> lock(g_resultLock);
    g_result = uuid;
}

// Uses lstat so that a symbolic link counts as existing even when its target is gone; a check that
// follows links would call that name free. An empty path never exists.
bool existsNoFollow(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// Has an effect only until shared() has made its dialog, because that dialog is then kept and the
// factory not asked again.
void IDiskImageCreater::setViewFactory(ViewFactory factory)
{
    std::lock_guard<std::mutex> lock(g_viewFactoryLock);
    g_viewFactory = std::move(factory);
}

IDiskImageCreater* IDiskImageCreater::shared()
{
    static IDiskImageCreater* dialog = nullptr;
    // Only a finished dialog is remembered. A call that came before a factory was installed
    // returns null, and a later call tries again.
    if (dialog)
        return dialog;
    ViewFactory factory;
    {
        // The factory is copied under the lock and called after it is released, so a factory that
        // itself calls setViewFactory does not block on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_viewFactoryLock);
        factory = g_viewFactory;
    }
    if (!factory) {
        qWarning("%s", kLoadFailedLog);
        return nullptr;
    }
    // Lives for the whole run, as its windows do: as a child of the application it would take them
    // down after the widget application had gone, which crashes.
    dialog = new IDiskImageCreater(nullptr);
    // The factory needs the dialog's pointer, so the dialog exists for a moment without a view.
    // Uses of m_view here test it for null for that reason, and a dialog without windows still
    // runs.
    dialog->setView(factory(dialog));
    return dialog;
}

QString IDiskImageCreater::showDialog()
{
    IDiskImageCreater* dialog = shared();
    if (!dialog)
        return QString();
    dialog->setup();
    return dialog->runModal() ? dialog->bundlePath() : QString();
}

IDiskImageCreater::IDiskImageCreater(std::unique_ptr<View> view, QObject* parent)
    : QObject(parent)
    , m_view(std::move(view))
{
    // The state the interface file gives every control.
    state(Control::InternalName).text = QLatin1String(kDefaultName);
    state(Control::DiskImageType).tag = ditAPFS;
    state(Control::DIMaxSizeType).tag = dmstAutomatic;
    state(Control::DIMaxSizeCustomValue).text = QStringLiteral("1");
    state(Control::ErrorSymbol).visible = false;
    state(Control::CreationWindowButton).text = QLatin1String(kCloseButton);
    _bundlePath.clear();
    _password.clear();
    _processingCodeString.clear();
    _startFolder.clear();
    _waitReturn = false;
}

IDiskImageCreater::~IDiskImageCreater()
{
    // The password of the last creation stays in memory after diskCreate ends; it is wiped here or
    // at the start of the next creation.
    platform::wipeSecret(_password);
}

void IDiskImageCreater::setView(std::unique_ptr<View> view)
{
    m_view = std::move(view);
}

QString IDiskImageCreater::lastResult()
{
    std::lock_guard<std::mutex> lock(g_resultLock);
    return g_result;
}

// ---------------------------------------------------------------------------------------------
// Controls

IDiskImageCreater::ControlState& IDiskImageCreater::state(Control control)
{
    // Inserts a default state (enabled, visible, tag 0) on first use. Don't keep the reference
    // across the first use of another control: the insertion can move the hash's entries.
    return m_controls[control];
}

// Looks up without inserting; a control not yet touched reads as the same defaults that state()
// would give it.
const IDiskImageCreater::ControlState& IDiskImageCreater::controlState(Control control) const
{
    static const ControlState none;
    const auto it = m_controls.constFind(control);
    return it == m_controls.cend() ? none : *it;
}

void IDiskImageCreater::setText(Control control, const QString& text)
{
    state(control).text = text;
    emit controlChanged(control);
}

void IDiskImageCreater::setVisible(Control control, bool visible)
{
    state(control).visible = visible;
    emit controlChanged(control);
}

void IDiskImageCreater::setEnabled(Control control, bool enabled)
{
    state(control).enabled = enabled;
    emit controlChanged(control);
}

// Stores what the user typed without emitting controlChanged for the field. Typing in either
// password field also hides the error mark left by a refused OK.
void IDiskImageCreater::typeText(Control field, const QString& text)
{
    state(field).text = text;
    if (field == Control::PasswordField || field == Control::ConfirmPasswordField)
        changePasswordInputText();
}

// Stores the tag before running the follow-up action, since validateDIControls reads the size type
// back from the state.
void IDiskImageCreater::selectTag(Control popUp, qint32 tag)
{
    state(popUp).tag = tag;
    emit controlChanged(popUp);
    if (popUp == Control::DIMaxSizeType)
        changeDIMaxSizeType();
    else if (popUp == Control::DiskImageType)
        changeDiskImageType();
}

void IDiskImageCreater::leaveField(Control field)
{
    if (field == Control::DIMaxSizeCustomValue)
        changeCustomSizeLimit(field);
}

// Accepts whole numbers only: "2.7" and "1e3" fail here although customSizeValue reads them as 2
// and 1000. Blanks around the number are ignored.
bool IDiskImageCreater::isCustomSizeNumberOk() const
{
    bool ok = false;
    const qint64 value = controlState(Control::DIMaxSizeCustomValue).text.trimmed().toLongLong(&ok);
    return ok && value >= kCustomSizeMin && value <= kCustomSizeMax;
}

// Cuts off the fraction, so "2.7" gives 2. Text that is no number gives 0, which lies below
// kCustomSizeMin and so makes callers put the minimum in the field.
qint64 IDiskImageCreater::customSizeValue() const
{
    bool ok = false;
    const double value = controlState(Control::DIMaxSizeCustomValue).text.trimmed().toDouble(&ok);
    return ok ? qint64(value) : 0;
}

void IDiskImageCreater::setCustomSizeValue(qint64 value)
{
    setText(Control::DIMaxSizeCustomValue, QString::number(value));
}

// ---------------------------------------------------------------------------------------------
// Run

void IDiskImageCreater::setup()
{
    // runModal takes a non-empty result as success, so the UUID of an earlier run has to go before
    // the panel opens.
    setResult(QString());
    // Puts a valid number in the field before validateDIControls runs below, which would otherwise
    // beep over a leftover entry. The chosen size type is not reset and carries over from the last
    // run.
    setCustomSizeValue(1);
    setText(Control::InternalName, QLatin1String(kDefaultName));
    // The APFS kinds stand first in the kind pop-up; systems before 10.13 have no APFS.
    if (QVSystemVersion() < 101300) {
        const qint32 tag = controlState(Control::DiskImageType).tag;
        if (tag == ditAPFS || tag == ditAPFSEncrypted)
            selectTag(Control::DiskImageType, ditHFS);
    }
    // A folder given by setStartFolder wins over the remembered one. runModal repeats this step
    // for callers that skip setup.
    if (_startFolder.isEmpty() && _recentFolderId != kNoRecentFolder)
        _startFolder = IPathUtil::shared().recentFolder(_recentFolderId);
    validateDIControls();
}

QString IDiskImageCreater::suggestedFolder()
{
    // The desktop's documents folder (XDG user dirs) when it exists, else the home folder itself.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

bool IDiskImageCreater::runModal()
{
    _runModal = 0;
    if (_startFolder.isEmpty() && _recentFolderId != kNoRecentFolder)
        _startFolder = IPathUtil::shared().recentFolder(_recentFolderId);
    // A start folder that has since been deleted, or is not a folder, falls back to
    // suggestedFolder.
    const QString folder = _startFolder.isEmpty() || !QFileInfo(_startFolder).isDir() ? suggestedFolder() : _startFolder;
    if (m_view)
        m_view->runPanel(folder, QLatin1String(kDefaultName), _waitReturn);
    // The answer comes from the stored UUID, not from the panel's return code. A panel that is not
    // modal returns at once, so after setup the answer is false and the creation follows later
    // through panelValidateURL.
    const bool answer = !lastResult().isEmpty();
    if (answer && _recentFolderId != kNoRecentFolder)
        IPathUtil::shared().setRecentFolderPath(_recentFolderId, QFileInfo(_bundlePath).absolutePath());
    // The start folder and the wait flag hold for one run and must be set again before the next;
    // the recent-folder slot stays.
    _startFolder.clear();
    _waitReturn = false;
    return answer;
}

bool IDiskImageCreater::panelValidateURL(const QString& chosen)
{
    // A bad custom size keeps the panel open. Entries below 1 or unreadable ones become 1, while
    // 2000000 or "2.7" stay as typed for the user to correct.
    if (controlState(Control::DIMaxSizeType).tag == dmstCustom && !isCustomSizeNumberOk()) {
        if (m_view)
            m_view->beep();
        if (customSizeValue() < kCustomSizeMin)
            setCustomSizeValue(kCustomSizeMin);
        return false;
    }
    QString path = chosen;
    // With a trailing slash QFileInfo sees an empty file name, and the extension would land after
    // the slash. "/a/b//" becomes "/a/b"; a lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Another ending is kept and the extension added behind it, so "a.b" keeps its ".b".
    if (QFileInfo(path).suffix() != QLatin1String(cnsDiskImageFileNameExtension))
        path += QLatin1Char('.') + QLatin1String(cnsDiskImageFileNameExtension);
    // Tested on the final name, because adding the extension can turn a free name into a taken
    // one.
    if (existsNoFollow(path)) {
        const QString message = QVFormat(QString::fromUtf8(kReplaceMessage), QFileInfo(path).fileName());
        if (!m_view || !m_view->runReplaceAlert(message, QString::fromUtf8(kReplaceInformative)))
            return false;
    }
    // Set before diskCreate, which takes its target from this field.
    _bundlePath = path;
    return diskCreate();
}

// ---------------------------------------------------------------------------------------------
// Creation

bool IDiskImageCreater::diskCreate()
{
    _processingCodeString = QVProcessingCodeString();
    QVUtilLog(QStringLiteral("=== Disk Image Creating %@ ==="), _processingCodeString.trimmed());
    QVUtilLog(QStringLiteral("%@ New disk image path: %@"), _processingCodeString, _bundlePath);
    platform::wipeSecret(_password);

    ILocationPtr location = ILocation::create();
    if (!location->setupWithPath(_bundlePath)) {
        // No volume record holds the path (yet): the image is named by its full path alone.
        location->setMountPoint(QStringLiteral("/"));
        location->setPathFromMountPoint(_bundlePath);
    }
    m_image = IDiskImage::createWithLocation(location);
    const qint32 kind = controlState(Control::DiskImageType).tag;
    if (kind == ditAPFS || kind == ditAPFSEncrypted)
        m_image->setFSType(IDiskImage::kFSTypeAPFS);
    else if (kind == ditHFS || kind == ditHFSEncrypted)
        m_image->setFSType(IDiskImage::kFSTypeHFS);
    const bool encrypted = kind == ditAPFSEncrypted || kind == ditHFSEncrypted;
    const QString volumeName = controlState(Control::InternalName).text;
    m_image->setInternalName(volumeName.isEmpty() ? QString() : volumeName);

    // Asked before anything on disk is touched, so cancelling leaves an existing image as it was.
    if (encrypted && !getPasswordByUser())
        return false;

    // The progress sheet has no usable button while work runs. On success it closes by itself;
    // after a problem endAfterProblem brings the button back.
    setEnabled(Control::CreationWindowButton, false);
    setVisible(Control::CreationWindowButton, false);
    const bool existing = existsNoFollow(_bundlePath);
    if (existing)
        setText(Control::CreationWindowText, QStringLiteral("Deleting existing disk image..."));
    if (m_view)
        m_view->openSheet(Window::CreationSheet);
    // The panel can stay open for several attempts. Clearing here keeps the UUID of an earlier one
    // from standing if this attempt fails before making an image.
    setResult(QString());

    if (existing) {
        const QString mountPoint = IDiskImage::getMountPointForDIPath(_bundlePath);
        if (!mountPoint.isEmpty()) {
            setProceesText(QVFormat(QStringLiteral("Unmounting \"%@\"..."), mountPoint));
            QString comment;
            // An image still attached is never removed from under its volume.
            if (!IDiskImage::detachDIWithMountPointWaiting(mountPoint, true, &comment)) {
                setProceesText(QVFormat(QStringLiteral("Unable to delete: %@"),
                                        comment.isEmpty() ? QVFormat(QStringLiteral("\"%@\" is in use"), mountPoint)
                                                          : comment));
                return endAfterProblem(false);
            }
        }
        QString comment;
        if (!IPathUtil::removeFileAtPathComment(_bundlePath, &comment)) {
            setProceesText(QVFormat(QStringLiteral("Unable to delete: %@"), comment));
            return endAfterProblem(false);
        }
    }

    double sizeInGB = 0;
    if (controlState(Control::DIMaxSizeType).tag == dmstCustom) {
        sizeInGB = double(customSizeValue());
    } else {
        const QString folder = QFileInfo(_bundlePath).absolutePath();
        const auto space = IDiskImage::volumeSpace();
        qint64 freeBytes = 0;
        qint64 totalBytes = 0;
        if (space->spaceOnVolume(space->mountPointForPath(folder), &freeBytes, &totalBytes)) {
            // The free space less 1 GB in whole GB, or 90 % of it in hundredths where that is more:
            // never more than the volume holds (a size of 0 would be the image maker's 10 GB).
            const float freeGB = float(freeBytes / 1000000) / 1000.0f;
            // With 250.7 GB free this gives 249 and the 90 % rule 225.63, so 249 is used. With 5.5
            // GB free it gives 4 against 4.95, so 4.95 is used.
            const double lessOne = freeGB < 1.0f ? 0.0 : double(qint64(freeGB - 1.0f));
            const double most = double(freeBytes / 1000000 * 9 / 100) / 100.0;
            sizeInGB = std::max(lessOne, most);
            // Integer division makes the 90 % value 0 below 12 MB of free space: 11 * 9 / 100 is
            // 0, while 12 MB gives 0.01 GB. If the space cannot be read at all, this test is
            // skipped and the size stays 0.
            if (sizeInGB <= 0) {
                setProceesText(QVFormat(QStringLiteral("Unable to create: %@"),
                                        QVLocalized("there is no free space for a disk image on this volume")));
                return endAfterProblem(false);
            }
        }
    }

    setProceesText(QStringLiteral("Creating new disk image..."));
    QString comment;
    const QString uuid = m_image->makeDIWithPasswordSizeLimitInGBComment(_password, sizeInGB, &comment);
    setResult(uuid);
    if (uuid.isEmpty()) {
        setProceesText(QVFormat(QStringLiteral("Unable to create: %@"), comment));
        return endAfterProblem(false);
    }

    setProceesText(QStringLiteral("Disk image mounting..."));
    QString attachComment;
    const QString mountPoint = m_image->attachDIWithPasswordComment(_password, &attachComment);
    if (!mountPoint.isEmpty()) {
        const QString icon = platform::Bundle::main().pathForResource(QStringLiteral("VolumeIcon.icns"));
        // The copy's result is not checked: a volume without the icon still counts as created.
        if (!icon.isEmpty())
            QFile::copy(icon, QDir(mountPoint).filePath(QStringLiteral(".VolumeIcon.icns")));
    }
    // The image exists even though it could not be attached, so the sheet reports success and the
    // stored UUID stays, but the panel is not allowed to end.
    if (mountPoint.isEmpty()) {
        if (!attachComment.isEmpty())
            QVUtilLog(QStringLiteral("%@ %@"), _processingCodeString, attachComment);
        return endAfterProblem(true);
    }
    // A caller that waits for the result gets the path from bundlePath, and no folder window is
    // opened.
    if (!_waitReturn)
        showDiskImage(mountPoint);
    // The user made it: the log window says so, as the full log does.
    QVRouteMessage(QVFormat(QStringLiteral("%@ Disk image successfully created"), _processingCodeString),
                   kOptLogWindow | moFullLog, nullptr);
    if (m_view)
        m_view->closeWindow(Window::CreationSheet);
    // The bundle's own information file tells who made the image; one that does not read is left alone.
    const QString infoPath = QDir(_bundlePath).filePath(QLatin1String(IDiskImage::kBundleInfoFileName));
    QVariantMap info;
    if (platform::PropertyList::readDictionary(infoPath, &info)) {
        info.insert(QStringLiteral("made"), QStringLiteral("Quorvin"));
        platform::PropertyList::writeFile(infoPath, info);
    }
    return true;
}

// Turns the progress sheet, opened without waiting, into a modal one so that the last text stays
// readable until the user presses the button. It returns false in every case, so diskCreate can
// return its value directly and the panel stays open.
bool IDiskImageCreater::endAfterProblem(bool made)
{
    if (made)
        setText(Control::CreationWindowText, QStringLiteral("Disk image successfully created"));
    setText(Control::CreationWindowButton, QLatin1String(kCloseButton));
    setVisible(Control::CreationWindowButton, true);
    setEnabled(Control::CreationWindowButton, true);
    runSheet(Window::CreationSheet);
    if (m_view)
        m_view->closeWindow(Window::CreationSheet);
    _bundlePath.clear();
    return false;
}

// The text goes to the log as well as the sheet, so no password may be part of it.
void IDiskImageCreater::setProceesText(const QString& text)
{
    setText(Control::CreationWindowText, text);
    QVUtilLog(QStringLiteral("%@ %@"), _processingCodeString, text);
}

bool IDiskImageCreater::getPasswordByUser()
{
    setText(Control::PasswordField, QString());
    setText(Control::ConfirmPasswordField, QString());
    setVisible(Control::ErrorSymbol, false);
    if (m_view)
        m_view->focus(Control::PasswordField);
    const int response = runSheet(Window::PasswordSheet);
    if (m_view)
        m_view->closeWindow(Window::PasswordSheet);
    // Read before the fields are wiped below. On OK the text moves on to _password; otherwise it
    // is wiped too.
    QString typed = state(Control::PasswordField).text;
    // The fields hold the password no longer than the sheet is open.
    platform::wipeSecret(state(Control::PasswordField).text);
    platform::wipeSecret(state(Control::ConfirmPasswordField).text);
    emit controlChanged(Control::PasswordField);
    emit controlChanged(Control::ConfirmPasswordField);
    // Anything but kResponseOk counts as cancelled, including the 0 that runSheet returns without
    // a view.
    if (response == kResponseOk) {
        _password = typed;
        return true;
    }
    platform::wipeSecret(typed);
    _password = QString();
    return false;
}

void IDiskImageCreater::passwordInputOk()
{
    const QString& password = controlState(Control::PasswordField).text;
    const QString& confirmation = controlState(Control::ConfirmPasswordField).text;
    // The image's tool takes a password as one line: a line break could never be typed again.
    if (!password.isEmpty() && password == confirmation && IDiskImage::passwordProblem(password).isEmpty()) {
        stop(Window::PasswordSheet, kResponseOk);
        return;
    }
    // The sheet is not stopped here, so the user can correct the entry; the next typed change
    // hides the mark.
    setVisible(Control::ErrorSymbol, true);
}

void IDiskImageCreater::passwordInputCancel()
{
    _bundlePath.clear();
    stop(Window::PasswordSheet, kResponseCancel);
}

void IDiskImageCreater::changePasswordInputText()
{
    setVisible(Control::ErrorSymbol, false);
}

void IDiskImageCreater::creationWindowButton()
{
    // An image that was made but not attached has a UUID and ends the sheet with OK;
    // endAfterProblem itself ignores the code.
    stop(Window::CreationSheet, lastResult().isEmpty() ? kResponseCancel : kResponseOk);
}

int IDiskImageCreater::runSheet(Window window)
{
    if (!m_view)
        return 0;
    // Remembered and restored, so that runningWindow() names the outer sheet again after a nested
    // one ends.
    const std::optional<Window> outer = m_running;
    m_running = window;
    m_stopped = false;
    m_stopCode = 0;
    int code = m_view->runModal(window);
    // Covers a View whose runModal returns 0 although stop() was called during it, for instance
    // one that presses a button directly: the recorded code is used.
    if (m_stopped && code == 0)
        code = m_stopCode;
    m_running = outer;
    return code;
}

void IDiskImageCreater::stop(Window window, int code)
{
    // Recorded before the View is told, so the code is known to runSheet whatever the View
    // returns.
    m_stopped = true;
    m_stopCode = code;
    if (m_view)
        m_view->stopModal(window, code);
}

// ---------------------------------------------------------------------------------------------
// Size controls and the new volume

void IDiskImageCreater::validateDIControls()
{
    const bool custom = controlState(Control::DIMaxSizeType).tag == dmstCustom;
    setVisible(Control::DIMaxSizeCustomValue, custom);
    setVisible(Control::DIMaxSizeCustomLabel, custom);
    if (!isCustomSizeNumberOk() && m_view) {
        m_view->beep();
        m_view->focus(Control::DIMaxSizeCustomValue);
    }
}

void IDiskImageCreater::changeDIMaxSizeType()
{
    validateDIControls();
}

void IDiskImageCreater::changeCustomSizeLimit(Control sender)
{
    if (sender != Control::DIMaxSizeCustomValue)
        return;
    // Only the lower limit is enforced on leaving the field: "0" or "abc" becomes 1, while a
    // number above kCustomSizeMax waits for panelValidateURL.
    if (customSizeValue() < kCustomSizeMin)
        setCustomSizeValue(kCustomSizeMin);
}

// False means only that there was no mount point; whether the file manager opened the folder is
// not passed on.
bool IDiskImageCreater::showDiskImage(const QString& mountPoint)
{
    if (mountPoint.isEmpty())
        return false;
    if (m_view)
        m_view->openFolder(mountPoint);
    return true;
}
