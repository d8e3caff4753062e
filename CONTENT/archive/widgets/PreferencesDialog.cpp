/*
 * Runs the preferences window over a core object and gives that core the services it asks for.
 * Values travel in a loop: showForm copies the core's IBPreferencesForm into the widgets, a user's
 * change calls edited(), and readForm copies the widgets back into the same form. OK reads the
 * widgets once more and then calls okPressed, while Cancel calls cancelPressed without reading.
 * The host class reaches the keyring, the launcher, the update check and the folder questions. It
 * remembers the text of the last keyring problem, which decides whether clearKeychain touches the
 * keyring.
 */
#include "PreferencesDialog.h"

#include "CBackupContainer.h"
#include "FormControls.h"
#include "ICommon.h"
#include "IAgentTool.h"
#include "IAuthorizer.h"
#include "IOpenDialog.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVHelpBook.h"
#include "QVOpenQuestions.h"
#include "RZKeychain.h"
#include "UpdateCheck.h"
#include "platform/Bundle.h"
#include "platform/FileManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

using namespace formcontrols;

namespace {

// The button belongs to its parent, so callers need not delete it. The object name is a fixed
// handle for finding it, while the title changes with the language.
QPushButton* button(const QString& name, const QString& title, QWidget* parent, const QString& toolTip = QString())
{
    auto* push = new QPushButton(title, parent);
    push->setObjectName(name);
    if (!toolTip.isEmpty())
        push->setToolTip(toolTip);
    return push;
}

} // namespace

// Only builds and connects; the widgets hold no preference values until setupDialog or showForm
// runs. The core is kept as a plain pointer that this class does not delete, so it has to live as
// long as the dialog is used.
PreferencesDialog::PreferencesDialog(IBPreferencesController* core, QWidget* parent)
    : FormDialog(parent)
    , m_core(core)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QVLocalized("Preferences"));
    setWindowModality(Qt::ApplicationModal);

    QPushButton* help = QVHelpBook::makeHelpButton(QStringLiteral("ui_preferences_html"), this);
    auto* ok = button(QStringLiteral("ok"), QVLocalized("OK"), this);
    ok->setDefault(true);
    auto* cancel = button(QStringLiteral("cancel"), QVLocalized("Cancel"), this);
    // Both slots are the overrides below, so the core hears of OK or Cancel before the window
    // closes. Escape and the window's close button end in reject() as well.
    connect(ok, &QPushButton::clicked, this, &PreferencesDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(buildSchedulerGroup(), 0, 0);
    grid->addWidget(buildAdminGroup(), 1, 0);
    // Spans rows 0 and 1 of the right column, beside the two groups on the left; the next group
    // then takes row 2 across both columns.
    grid->addWidget(buildLogsGroup(), 0, 1, 2, 1);
    grid->addWidget(buildTmpAndUpdatesGroup(), 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addLayout(buttons);
}

PreferencesDialog::~PreferencesDialog() = default;

QWidget* PreferencesDialog::buildSchedulerGroup()
{
    auto* box = new QGroupBox(QVLocalized("Scheduler"), this);
    m_enableSchedule = checkBox(QStringLiteral("enableSchedule"), QVLocalized("Run scheduled projects"), box,
                                QVLocalized("Projects run on their schedules and when their volumes are mounted"));
    m_useAgent = checkBox(QStringLiteral("useAgent"), QVLocalized("The launcher is in use"), box,
                          QVLocalized("The launcher starts scheduled projects while the application is closed"));
    // Follows the two switches above; it only shows.
    m_useAgent->setEnabled(false);
    m_showStatusMenu = checkBox(QStringLiteral("showStatusMenu"), QVLocalized("Show the launcher's menu in the panel"),
                                box);
    // m_useAgent is left out: it is disabled and readForm does not read it, so it has no edit to
    // report.
    for (QCheckBox* check : {m_enableSchedule, m_showStatusMenu})
        connect(check, &QCheckBox::toggled, this, [this] { edited(); });
    auto* column = new QVBoxLayout(box);
    for (QWidget* widget : {m_enableSchedule, m_showStatusMenu, m_useAgent})
        column->addWidget(widget);
    return box;
}

// The check box, level, folder and count handlers only report an edit, whereas the push buttons
// hand edited() an action of the core as well. A new button that changes the form through the core
// should be connected the same way.
QWidget* PreferencesDialog::buildLogsGroup()
{
    auto* box = new QGroupBox(QVLocalized("Logs"), this);
    m_collectLogs = checkBox(QStringLiteral("collectLogs"), QVLocalized("Collect log files"), box);
    connect(m_collectLogs, &QCheckBox::toggled, this, [this] { edited(); });
    auto* levels = new QWidget(box);
    levels->setObjectName(QStringLiteral("logsDetailLevel"));
    auto* levelRow = new QHBoxLayout(levels);
    levelRow->setContentsMargins(0, 0, 0, 0);
    // The group keeps the levels exclusive and maps ids to buttons; levelRow does the placing. The
    // level itself is the id, so readForm can store checkedId() directly and showForm can find a
    // button by its level.
    m_detailLevel = new QButtonGroup(levels);
    for (const auto& item : IBPreferencesController::logDetailItems()) {
        auto* cell = new QRadioButton(item.first, levels);
        m_detailLevel->addButton(cell, item.second);
        levelRow->addWidget(cell);
    }
    levelRow->addStretch(1);
    // idClicked comes from a click and not from setChecked, so showForm can select a level without
    // setting this off.
    connect(m_detailLevel, &QButtonGroup::idClicked, this, [this] { edited(); });

    m_logsFolder = new QLineEdit(box);
    m_logsFolder->setObjectName(QStringLiteral("logsFolder"));
    m_logsFolder->setMinimumWidth(260);
    // textEdited, unlike textChanged, stays silent when showForm calls setText.
    connect(m_logsFolder, &QLineEdit::textEdited, this, [this] { edited(); });
    m_chooseLogs = button(QStringLiteral("btnChooseLogFolder"), QVLocalized("Choose..."), box);
    connect(m_chooseLogs, &QPushButton::clicked, this, [this] { edited([this] { m_core->chooseLogFolderPressed(); }); });
    m_defaultLogs = button(QStringLiteral("btnSetLogPathToDefault"), QVLocalized("Default"), box,
                           QVLocalized("Keep the logs in the application's folder"));
    connect(m_defaultLogs, &QPushButton::clicked, this, [this] { edited([this] { m_core->resetPathLogFiles(); }); });
    m_reveal = button(QStringLiteral("btnRevealInFinder"), QVLocalized("Show in File Manager"), box);
    connect(m_reveal, &QPushButton::clicked, this, [this] { edited([this] { m_core->revealInFinder(); }); });
    m_clearLogs = button(QStringLiteral("btnClearLogs"), QVLocalized("Delete Log Files..."), box,
                         QVLocalized("Delete the log files of this program in the logs folder"));
    connect(m_clearLogs, &QPushButton::clicked, this, [this] { edited([this] { m_core->clearLogsFolder(); }); });
    m_logCount = popUp(QStringLiteral("ppbLogFileCountList"), box);
    // Each entry carries its value as item data beside the title, so the choice does not depend on
    // the translated text.
    for (const auto& item : IBPreferencesController::logFileCountItems())
        m_logCount->addItem(item.first, item.second);
    // activated is emitted when the user picks an entry, even the same one again, and not when
    // code sets the current index.
    connect(m_logCount, &QComboBox::activated, this, [this] { edited(); });

    auto* form = new QFormLayout;
    form->addRow(QVLocalized("Detail:"), levels);
    form->addRow(QVLocalized("Folder:"), m_logsFolder);
    form->addRow(QString(), row(box, {m_chooseLogs, m_defaultLogs, m_reveal}));
    form->addRow(QVLocalized("Keep:"), row(box, {m_logCount, m_clearLogs}));
    auto* column = new QVBoxLayout(box);
    column->addWidget(m_collectLogs);
    column->addLayout(form);
    column->addStretch(1);
    return box;
}

QWidget* PreferencesDialog::buildAdminGroup()
{
    auto* box = new QGroupBox(QVLocalized("Administrator and notifications"), this);
    m_viewAsAdmin = checkBox(QStringLiteral("viewFilesAsAdmin"), QVLocalized("View files as administrator"), box,
                             QVLocalized("For this session only"));
    m_adminKeychain = checkBox(QStringLiteral("adminInfoSaveToKeychainCheck"),
                               QVLocalized(cnsAdminInfoSaveToKeychainTitle), box);
    m_hideCloneWarning = checkBox(QStringLiteral("hideCloneWarningCheck"), QVLocalized("Do not warn before cloning"), box);
    m_onlyErrors = checkBox(QStringLiteral("onlyErrorsToSystemNotification"), QVLocalized("Notify about errors only"),
                            box);
    // The keychain box is missing here because its change must also reach
    // changeAdminInfoSaveToKeychain; adding it to this loop would report one click as two edits.
    for (QCheckBox* check : {m_viewAsAdmin, m_hideCloneWarning, m_onlyErrors})
        connect(check, &QCheckBox::toggled, this, [this] { edited(); });
    connect(m_adminKeychain, &QCheckBox::toggled, this,
            [this] { edited([this] { m_core->changeAdminInfoSaveToKeychain(); }); });
    // Stays hidden until showForm finds a message in the form, so that an empty line takes no room
    // in the column.
    m_keyringProblem = new QLabel(box);
    m_keyringProblem->setObjectName(QStringLiteral("keyringProblem"));
    m_keyringProblem->setWordWrap(true);
    m_keyringProblem->setVisible(false);
    auto* column = new QVBoxLayout(box);
    // The element type is written out because the list mixes check boxes with a label, and a
    // common type cannot be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_viewAsAdmin, m_adminKeychain, m_keyringProblem,
                                                           m_hideCloneWarning, m_onlyErrors})
        column->addWidget(widget);
    return box;
}

QWidget* PreferencesDialog::buildTmpAndUpdatesGroup()
{
    auto* box = new QGroupBox(QVLocalized("Temporary files and updates"), this);
    m_useCustomTmp = checkBox(QStringLiteral("useCustomTmpFolder"), QVLocalized("Temporary files in:"), box);
    // Whether the folder field and its button can be used does not follow this box directly:
    // showForm takes it from customTmpControlsEnabled in the form.
    connect(m_useCustomTmp, &QCheckBox::toggled, this,
            [this] { edited([this] { m_core->useCustomTmpFolderChanged(); }); });
    m_customTmp = new QLineEdit(box);
    m_customTmp->setObjectName(QStringLiteral("customTmpFolder"));
    connect(m_customTmp, &QLineEdit::textEdited, this, [this] { edited(); });
    m_chooseTmp = button(QStringLiteral("chooseTmpFolder"), QVLocalized("Choose..."), box);
    connect(m_chooseTmp, &QPushButton::clicked, this, [this] { edited([this] { m_core->chooseTmpFolderPressed(); }); });
    m_checkUpdates = checkBox(QStringLiteral("chkCheckUpdateAtStart"), QVLocalized("Check for updates automatically"),
                              box, QVLocalized("Opens the product's web page when a check is due"));
    connect(m_checkUpdates, &QCheckBox::toggled, this,
            [this] { edited([this] { m_core->changeCheckUpdateAtStart(); }); });
    // The tags 0, 1 and 2 are the values that checkIntervalTag carries, not lengths of time; the
    // host's setter for the interval takes seconds.
    m_checkInterval = popUp(QStringLiteral("ppbCheckInterval"), box,
                            {{QVLocalized("Daily"), 0}, {QVLocalized("Weekly"), 1}, {QVLocalized("Monthly"), 2}});
    connect(m_checkInterval, &QComboBox::activated, this, [this] { edited(); });
    auto* grid = new QGridLayout(box);
    grid->addWidget(m_useCustomTmp, 0, 0);
    grid->addWidget(m_customTmp, 0, 1);
    grid->addWidget(m_chooseTmp, 0, 2);
    grid->addWidget(m_checkUpdates, 1, 0);
    // Spans the columns of the folder field and its button, so that the list lines up with the
    // field above.
    grid->addWidget(row(box, {m_checkInterval}), 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    return box;
}

int PreferencesDialog::runDialog()
{
    // A closing program has nobody to answer and its preferences are saved already; a quit closes the
    // open dialog as its Cancel before the shutdown, so that nothing is applied or saved after it.
    if (QVOpenQuestions::isClosing())
        return 0;
    // Comes after the closing test, so a dialog that will not open does not make the core set
    // itself up either.
    setupDialog();
    // Lives until runDialog returns, so it covers the whole of exec(). The call goes to the
    // override of reject(), and a quit therefore passes through cancelPressed like a click on
    // Cancel.
    const QVOpenQuestions::Open open([this] { reject(); });
    return exec() == QDialog::Accepted ? 1 : 0;
}

void PreferencesDialog::setupDialog()
{
    // The core prepares its form first, because showForm only copies what it finds there. In the
    // other order the window would show the values from before this opening.
    m_core->setupDialog();
    showForm();
}

void PreferencesDialog::showForm()
{
    const IBPreferencesForm& f = m_core->form();
    // setChecked emits toggled for a change made by code just as for a click, and toggled is
    // connected to edited(). The guard is held to the end of the function so that it covers all
    // the setters below.
    const Filling filling(this);
    m_enableSchedule->setChecked(f.enableSchedule);
    m_useAgent->setChecked(f.useAgent);
    m_showStatusMenu->setChecked(f.showStatusMenu);
    m_collectLogs->setChecked(f.collectLogs);
    // button() returns null for a level that no radio button has; the earlier choice then stays as
    // it is.
    if (QAbstractButton* cell = m_detailLevel->button(int(f.logsDetailLevel)))
        cell->setChecked(true);
    // setText moves the cursor to the end and drops the undo history, so an unchanged text is left
    // alone. Without the test a refresh during typing would pull the cursor away.
    if (m_logsFolder->text() != f.logsFolder)
        m_logsFolder->setText(f.logsFolder);
    selectTag(m_logCount, f.keepLogFilesCount);
    m_viewAsAdmin->setChecked(f.viewFilesAsAdmin);
    m_adminKeychain->setChecked(f.adminInfoSaveToKeychain);
    m_keyringProblem->setText(f.keyringProblem);
    m_keyringProblem->setVisible(!f.keyringProblem.isEmpty());
    m_hideCloneWarning->setChecked(f.hideCloneWarning);
    m_onlyErrors->setChecked(f.onlyErrorsToSystemNotification);
    m_useCustomTmp->setChecked(f.useCustomTmpFolder);
    if (m_customTmp->text() != f.customTmpFolder)
        m_customTmp->setText(f.customTmpFolder);
    m_customTmp->setEnabled(f.customTmpControlsEnabled);
    m_chooseTmp->setEnabled(f.customTmpControlsEnabled);
    m_checkUpdates->setChecked(f.checkUpdateAtStart);
    // With a negative tag the list keeps its present row, and only its enabled state follows the
    // form.
    if (f.checkIntervalTag >= 0)
        selectTag(m_checkInterval, f.checkIntervalTag);
    m_checkInterval->setEnabled(f.checkIntervalEnabled);
}

// The reverse of showForm for what a user can change. The launcher box, the keyring message and
// the enabled flags are not written back, so the form keeps the values it already has for them.
void PreferencesDialog::readForm()
{
    IBPreferencesForm& f = m_core->form();
    f.enableSchedule = m_enableSchedule->isChecked();
    f.showStatusMenu = m_showStatusMenu->isChecked();
    f.collectLogs = m_collectLogs->isChecked();
    // checkedId() is -1 while no level is chosen, and that value then goes into the form.
    f.logsDetailLevel = m_detailLevel->checkedId();
    f.logsFolder = m_logsFolder->text();
    f.keepLogFilesCount = selectedTag(m_logCount);
    f.viewFilesAsAdmin = m_viewAsAdmin->isChecked();
    f.adminInfoSaveToKeychain = m_adminKeychain->isChecked();
    f.hideCloneWarning = m_hideCloneWarning->isChecked();
    f.onlyErrorsToSystemNotification = m_onlyErrors->isChecked();
    f.useCustomTmpFolder = m_useCustomTmp->isChecked();
    f.customTmpFolder = m_customTmp->text();
    f.checkUpdateAtStart = m_checkUpdates->isChecked();
    // Without a current row the form gets -1, which showForm skips, so an unset interval survives
    // the round trip. With Weekly chosen the tag is 1.
    f.checkIntervalTag = m_checkInterval->currentIndex() >= 0 ? selectedTag(m_checkInterval) : -1;
}

void PreferencesDialog::accept()
{
    // okPressed takes no arguments, so the widgets have to reach the form before it is called.
    // QDialog::accept comes last because it hides the window and makes exec() return Accepted.
    readForm();
    m_core->okPressed();
    QDialog::accept();
}

void PreferencesDialog::reject()
{
    // The core is told first, while the dialog is still open. The widgets are not read here,
    // unlike in accept().
    m_core->cancelPressed();
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// The services

bool PreferencesDialogHost::isAdminKeychainPairReadable()
{
    // Each check starts afresh: an old message would go on showing and would also keep
    // clearKeychain from doing anything.
    m_keyringProblem.clear();
    // The dialog opens at once whatever the keyring does: a keyring that does not answer is given up on.
    const platform::Keychain::AnswerLimit limit(kKeyringAnswerLimitMs);
    QString name;
    QString message;
    platform::Keychain::Status status
        = RZKeychain::readPasswordForUsername(QLatin1String(cnsKeychainAdminNameUser), &name, &message);
    QString password;
    // The password is asked for only after a name was found, so a keyring that fails the first
    // read is not asked again. With an empty name the status stays Ok, and the switch below still
    // answers false.
    if (status == platform::Keychain::Status::Ok && !name.isEmpty())
        status = RZKeychain::readPasswordForUsername(QLatin1String(cnsKeychainAdminPasswordUser), &password, &message);
    // Only the status of the read is used; the characters are overwritten in this string as soon
    // as it is known.
    password.fill(QLatin1Char('\0'));
    switch (status) {
    case platform::Keychain::Status::NoService:
        m_keyringProblem = QVLocalized("No keyring (Secret Service) is running: the administrator's password cannot "
                                       "be kept or read.");
        return false;
    case platform::Keychain::Status::NotAnswering:
        m_keyringProblem = QVLocalized("The keyring (Secret Service) does not answer: the administrator's password "
                                       "kept there could not be checked.");
        return false;
    case platform::Keychain::Status::Ok:
        return !name.isEmpty();
    // Any other status counts as unreadable but leaves no message, so the dialog shows no problem
    // and clearKeychain remains able to run.
    default:
        return false;
    }
}

bool PreferencesDialogHost::userAuthorize()
{
    // The limit is bound to this scope, so it has to be created before the authoriser is called
    // and kept until it has answered.
    const platform::Keychain::AnswerLimit limit(kKeyringAnswerLimitMs);
    return IAuthorizer::shared().userAuthorize();
}

void PreferencesDialogHost::clearKeychain()
{
    // A keyring that did not answer when the dialog opened holds nothing this dialog can delete; the
    // dialog (and a quit that closes it) never waits for it.
    if (!m_keyringProblem.isEmpty())
        return;
    const platform::Keychain::AnswerLimit limit(kKeyringAnswerLimitMs);
    IAuthorizer::shared().clearKeychain();
}

void PreferencesDialogHost::removeAgentIfNeed()
{
    // Neither the scheduler nor the menu: the launcher has nothing to do and leaves the login items.
    const QVAgentState& agent = CBackupContainer::m_globalBackupContainer.agentState();
    // Autostart is asked about only when the first test passes; if it is off already, nothing is
    // switched.
    if (!agent.isOn(asSchedulerOn | asStatusMenuOn) && IAgentTool::shared()->getAutostart())
        IAgentTool::shared()->setAgentAutostart(false);
}

bool PreferencesDialogHost::isAgentWorking()
{
    return IAgentTool::shared()->isAgentWorking();
}

void PreferencesDialogHost::startAgent()
{
    // Registering the login item starts the launcher.
    IAgentTool::shared()->setAgentAutostart(true);
}

void PreferencesDialogHost::sendCMWithActiveDatas()
{
    IAgentTool::shared()->sendCMWithActiveDatas();
}

bool PreferencesDialogHost::automaticallyChecksForUpdates() { return UpdateCheck::isAutomatic(); }

void PreferencesDialogHost::setAutomaticallyChecksForUpdates(bool on) { UpdateCheck::setAutomatic(on); }

qint64 PreferencesDialogHost::updateCheckInterval() { return UpdateCheck::interval(); }

// The value is in seconds and is handed on unchanged; turning the list's tags into seconds does
// not happen here.
void PreferencesDialogHost::setUpdateCheckInterval(qint64 seconds) { UpdateCheck::setInterval(seconds); }

QString PreferencesDialogHost::chooseFolder(const QString& prompt, const QString& start)
{
    // The panel object is shared, so its parent and its folder creation switch are set before each
    // run instead of being taken over from an earlier use.
    IOpenDialog* panel = IOpenDialog::shared();
    panel->setParentWindow(m_window);
    panel->setCanCreateFolder(true);
    // When the panel reports no choice the result is an empty string, so callers must not take
    // empty for a folder.
    if (!panel->executePrompt(prompt, QVLocalized("Choose"), start, true, false, false))
        return QString();
    return panel->filename();
}

bool PreferencesDialogHost::confirmClearLogs(const QString& folder, const QStringList& names)
{
    // Only the number of names is shown. With 3 names and the folder /home/logs the untranslated
    // text reads: Delete 3 log files of this program in "/home/logs"?
    QMessageBox box(QMessageBox::Warning, QVLocalized("Delete Log Files"),
                    QVFormat(QVLocalized("Delete %@ log files of this program in \"%@\"?"), QString::number(names.size()),
                             folder),
                    QMessageBox::NoButton, m_window);
    box.setInformativeText(QVLocalized("Other files of the folder and the logs of this session are kept."));
    QPushButton* remove = box.addButton(QVLocalized("Delete"), QMessageBox::DestructiveRole);
    box.addButton(QVLocalized("Cancel"), QMessageBox::RejectRole);
    // A closing program has nobody to answer; a quit answers the open question Cancel.
    if (QVOpenQuestions::isClosing())
        return false;
    const QVOpenQuestions::Open open([&box] { box.reject(); });
    box.exec();
    // The clicked button is compared because exec() gives an opaque value for custom buttons. The
    // second closing test covers a quit that began while the question was open.
    return box.clickedButton() == remove && !QVOpenQuestions::isClosing();
}

void PreferencesDialogHost::revealInFileManager(const QString& folder)
{
    // If the file manager cannot show the folder as an item, the folder itself is opened by the
    // desktop's handler.
    if (!platform::FileManager::showItems({folder}))
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool PreferencesDialogHost::isDialogVisible()
{
    // Without a window the answer is false, so this can be asked before setWindow was called.
    return m_window && m_window->isVisible();
}
