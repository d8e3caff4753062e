/*
 * Builds the archive project sheet and carries values between its controls and the two form
 * structs of the core, form() and archiveForm(). The constructor makes the tabs and connects the
 * controls; a user's change goes through edited(), in many cases with the core action that belongs
 * to it. showForm() copies the forms into the controls together with their enabled and visible
 * states, and readForm() copies the values back. accept() and capturePattern() call readForm()
 * first, so that the core works on what the controls hold at that moment. A new control therefore
 * needs its place in a build method, in showForm() and in readForm().
 */
#include "ArchivePropertiesDialog.h"

#include "Backup3DestinationControls.h"
#include "Backup3DestinationMenu.h"
#include "CBArchiveFileName.h"
#include "FilterControls.h"
#include "FormControls.h"
#include "IBSettingsViewController.h"
#include "ICapturePatternController.h"
#include "IQVNumberField.h"
#include "IVolumeBase.h"
#include "QVFormat.h"
#include "SynchronScheduleControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

using namespace formcontrols;

namespace {

// Blocks the signals of the controls while the form is copied into them.
std::vector<QSignalBlocker> blockAll(std::initializer_list<QObject*> controls)
{
    // A QSignalBlocker can be moved but not copied, and unblocks its object when it is destroyed.
    // Returning the vector hands the blockers to the caller, so the signals stay blocked for as
    // long as the caller keeps the result; a call that drops the result would unblock them at
    // once.
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(controls.size());
    for (QObject* control : controls)
        blockers.emplace_back(control);
    return blockers;
}

} // namespace

bool ArchivePropertiesDialog::isAnyScheduleTabShown()
{
    // The application's top-level widgets include hidden ones, so a dialog that exists but is
    // closed must be ruled out by isVisible(). The tab is compared with the index that addTab()
    // gave to that same dialog.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const auto* dialog = qobject_cast<ArchivePropertiesDialog*>(window);
        if (dialog && dialog->isVisible() && dialog->m_tabs->currentIndex() == dialog->m_scheduleTab)
            return true;
    }
    return false;
}

ArchivePropertiesDialog::ArchivePropertiesDialog(IBSettingsViewController* core, QWidget* parent)
    : SynchronSheetDialog(core, false, parent)
    , m_core(core)
{
    setObjectName(QStringLiteral("ArchiveProperties"));
    setWindowTitle(QVLocalized("Archive Properties"));
    // The schedule controls speak of backups here.
    if (auto* box = scheduleControls()->findChild<QWidget*>(QStringLiteral("useScheduled")))
        box->setToolTip(QVLocalized("Enable/Disable scheduling for backup"));
    if (auto* box = scheduleControls()->findChild<QWidget*>(QStringLiteral("schedulePeriodType")))
        box->setToolTip(QVLocalized("Choose time interval for regular backup building"));

    // The order of the tabs matters: accept() goes to the Archives tab by its index, 1, while the
    // index of the Schedule tab is remembered in m_scheduleTab. A tab put in before Archives would
    // need accept() changed as well.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(buildDestinationTab(), QVLocalized("Destination"));
    m_tabs->addTab(buildArchiveTab(), QVLocalized("Archives"));
    m_tabs->addTab(buildFiltersTab(), QVLocalized("Filters"));
    m_scheduleTab = m_tabs->addTab(buildScheduleTab(), QVLocalized("Schedule"));

    // The reason label, the name and color rows and the tabs share one page. The label takes no
    // room until showForm() has a reason to show.
    auto* page = new QWidget(this);
    auto* top = new QFormLayout;
    nameRow()->setToolTip(QVLocalized("Choose project name"));
    top->addRow(QVLocalized("Name:"), nameRow());
    top->addRow(QVLocalized("Color label:"), colorRow());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    m_readOnlyReason = new QLabel(page);
    m_readOnlyReason->setObjectName(QStringLiteral("readOnlyReason"));
    m_readOnlyReason->setWordWrap(true);
    m_readOnlyReason->setVisible(false);
    column->addWidget(m_readOnlyReason);
    column->addLayout(top);
    column->addWidget(m_tabs);
    setPage(page);
    setMinimumWidth(600);
}

ArchivePropertiesDialog::~ArchivePropertiesDialog() = default;

Backup3DestinationMenu* ArchivePropertiesDialog::destinationMenu() const { return m_destination->menu(); }

void ArchivePropertiesDialog::followVolumeBase(IVolumeBase* table)
{
    // With the dialog as context object the connection ends when either side is destroyed, so the
    // lambda can't run on a deleted dialog. A null table leaves the dialog without these updates.
    if (table)
        connect(table, &IVolumeBase::volumeBaseUpdated, this, [this] { m_core->volumeBaseUpdated(); });
}

QWidget* ArchivePropertiesDialog::buildDestinationTab()
{
    // Made without a parent: addTab() in the constructor puts the page under the tab widget, which
    // then owns it. The other build methods do the same.
    auto* page = new QWidget;
    Backup3DestinationControls::Texts texts;
    texts.title = QVLocalized("Where the archives go");
    texts.deviceToolTip = QVLocalized("Select drive where backup should be stored");
    texts.automountTitle = QVLocalized("Mount the destination volume automatically before a backup");
    texts.automountToolTip = QVLocalized("Mount network/USB destination volume automatically before backup");
    texts.mountToolTip = QVLocalized("Mount remote device");
    m_destination = new Backup3DestinationControls(texts, page);
    // The inner lambda takes its own copy of the tag, so it doesn't depend on the argument of the
    // signal handler.
    connect(m_destination, &Backup3DestinationControls::tagChosen, this,
            [this](qint64 tag) { edited([this, tag] { m_core->changeBackupdrive(tag); }); });
    connect(m_destination, &Backup3DestinationControls::chooseClicked, this,
            [this] { edited([this] { m_core->chooseBackupLocation(); }); });
    connect(m_destination, &Backup3DestinationControls::mountClicked, this,
            [this] { edited([this] { m_core->mountVolume(); }); });
    // The automount box has no core action of its own: its state travels with readForm(), like
    // that of the other boxes connected to a bare edited().
    connect(m_destination, &Backup3DestinationControls::automountToggled, this, [this] { edited(); });
    auto* column = new QVBoxLayout(page);
    column->addWidget(m_destination);
    column->addStretch(1);
    return page;
}

QWidget* ArchivePropertiesDialog::buildArchiveTab()
{
    auto* page = new QWidget;
    m_methodFull = new QRadioButton(QVLocalized("Full archives"), page);
    m_methodFull->setObjectName(QStringLiteral("backupMethodFull"));
    m_methodIncremental = new QRadioButton(QVLocalized("Incremental archives"), page);
    m_methodIncremental->setObjectName(QStringLiteral("backupMethodIncremental"));
    m_method = new QButtonGroup(page);
    // The button ids are the cell constants of the core. This lets showForm() find the button with
    // button(backupMethodCell) and readForm() store checkedId() with no translation between them.
    m_method->addButton(m_methodFull, IBSettingsViewController::kCellFull);
    m_method->addButton(m_methodIncremental, IBSettingsViewController::kCellIncremental);
    for (QRadioButton* cell : {m_methodFull, m_methodIncremental})
        cell->setToolTip(QVLocalized("Choose backup method"));
    // idClicked comes from a click and not from setChecked(), so showing a form does not run
    // changeBackupMethod().
    connect(m_method, &QButtonGroup::idClicked, this, [this] { edited([this] { m_core->changeBackupMethod(); }); });
    m_keepPrevious = checkBox(QStringLiteral("keepPreviousBackups"), QVLocalized("Keep earlier full archives"), page,
                              QVLocalized("Deselect the check box to keep the latest backup version only"));
    connect(m_keepPrevious, &QCheckBox::toggled, this, [this] { edited(); });
    m_compression = checkBox(QStringLiteral("useCompression"), QVLocalized("Compress archives"), page,
                             QVLocalized("Enable/Disable archive compression for selected backup"));
    connect(m_compression, &QCheckBox::toggled, this, [this] { edited(); });

    m_sizeLimit = popUp(QStringLiteral("backupSizeLimit"), page);
    const QStringList titles = IBSettingsViewController::sizeLimitTitles();
    // The tag of each entry is its position in sizeLimitTitles(), counted from 0: the third title
    // gets tag 2. Reordering the titles therefore changes what a given sizeLimitTag selects.
    for (int tag = 0; tag < titles.size(); ++tag)
        m_sizeLimit->addItem(QVLocalized(titles.at(tag)), tag);
    m_sizeLimit->setToolTip(QVLocalized("Choose archive split size limit"));
    // activated is sent for a choice by the user, not for an index set by the program. That is why
    // showForm() can leave this list and the encryption list out of its blockers.
    connect(m_sizeLimit, &QComboBox::activated, this, [this] { edited([this] { m_core->changeBackupSizeLimit(); }); });
    m_customSize = new IQVNumberField(page);
    m_customSize->setObjectName(QStringLiteral("customSizeLimit"));
    m_customSize->setIntModeMin(1, 1000000000);
    m_customSize->setNoStopExit(true);
    m_customSize->setMaximumWidth(120);
    m_customSize->setToolTip(QVLocalized("Enter custom split size limit"));
    // textChanged is also sent for setText(), unlike textEdited, so showForm() has to block this
    // field while it fills it.
    connect(m_customSize, &QLineEdit::textChanged, this, [this] { edited(); });
    m_customSizeLabel = new QLabel(QVLocalized("MB"), page);
    m_customSizeLabel->setObjectName(QStringLiteral("customSizeLimitLabel"));

    m_encryptionLabel = new QLabel(QVLocalized("Encryption:"), page);
    m_encryptionLabel->setObjectName(QStringLiteral("lblEncryption"));
    m_encryption = popUp(QStringLiteral("lstEncryption"), page);
    // The item data holds the cm value of each method, and the form stores that value rather than
    // the row. Entries can be reordered without changing the meaning of encryptionTag.
    m_encryption->addItem(QVLocalized("None"), int(cmNone));
    m_encryption->addItem(QStringLiteral("Blowfish"), int(cmBlowfish));
    m_encryption->addItem(QStringLiteral("Triple DES"), int(cmTripleDES));
    m_encryption->addItem(QStringLiteral("AES-128"), int(cmAES128));
    m_encryption->addItem(QStringLiteral("AES-256"), int(cmAES256));
    // Blowfish archives are still read, never made.
    if (auto* model = qobject_cast<QStandardItemModel*>(m_encryption->model()))
        model->item(m_encryption->findData(int(cmBlowfish)))->setEnabled(false);
    m_encryption->setToolTip(QVLocalized("Select encryption method"));
    // Like the split size, a new method runs its own core action.
    connect(m_encryption, &QComboBox::activated, this, [this] { edited([this] { m_core->changeEncryption(); }); });
    m_keychain = checkBox(QStringLiteral("chkPasswordInKeychain"), QVLocalized("Keep the password in the keychain"), page);
    connect(m_keychain, &QCheckBox::toggled, this, [this] { edited(); });
    m_admin = checkBox(QStringLiteral("useAdminPrivileges"), QVLocalized("Run with administrator rights"), page,
                       QVLocalized("Archive files that only the administrator may read"));
    connect(m_admin, &QCheckBox::toggled, this, [this] { edited(); });

    auto* method = new QGroupBox(QVLocalized("Method"), page);
    auto* methodColumn = new QVBoxLayout(method);
    methodColumn->addWidget(m_methodFull);
    // The keep box belongs to the full method: set in below it.
    auto* keepRow = new QHBoxLayout;
    // The indent of 24 pixels shows that the box below depends on the full method; whether it can
    // be used is decided in showForm().
    keepRow->addSpacing(24);
    keepRow->addWidget(m_keepPrevious);
    methodColumn->addLayout(keepRow);
    methodColumn->addWidget(m_methodIncremental);
    auto* files = new QGroupBox(QVLocalized("Archive files"), page);
    auto* filesForm = new QFormLayout(files);
    filesForm->addRow(QString(), m_compression);
    filesForm->addRow(QVLocalized("Split size:"), row(page, {m_sizeLimit, m_customSize, m_customSizeLabel}));
    filesForm->addRow(m_encryptionLabel, row(page, {m_encryption}));
    filesForm->addRow(QString(), m_keychain);
    auto* column = new QVBoxLayout(page);
    column->addWidget(method);
    column->addWidget(files);
    column->addWidget(m_admin);
    column->addStretch(1);
    return page;
}

QWidget* ArchivePropertiesDialog::buildFiltersTab()
{
    auto* page = new QWidget;
    FilterControls::ToolTips tips;
    tips.invisible = QVLocalized("Exclude invisible files from backup archive");
    tips.finderData = QVLocalized("Exclude Finder auxiliary files from backup archive");
    tips.applications = QVLocalized("Exclude applications from backup archive");
    tips.aliases = QVLocalized("Exclude aliases from backup archive");
    tips.useExclude = QVLocalized("Use pattern to exclude files from backup archive");
    // FilterControls makes the filter widgets, and this method only arranges them: adding them to
    // the layouts below moves them into the two group boxes.
    m_filters = new FilterControls(tips, page);
    // tar keeps what the file systems hold: archives have no extended-attributes choice.
    m_filters->extAttrsPopUp()->hide();
    connect(m_filters, &FilterControls::edited, this, [this] { edited(); });
    connect(m_filters, &FilterControls::useExcludeChanged, this,
            [this] { edited([this] { m_core->changeUseExcludePattern(); }); });
    // Not sent through edited(), unlike the signals above: capturePattern() reads the form itself
    // and shows it again only when a pattern was captured.
    connect(m_filters, &FilterControls::captureClicked, this, [this] { capturePattern(); });

    auto* kinds = new QGroupBox(QVLocalized("Leave out"), page);
    auto* kindsColumn = new QVBoxLayout(kinds);
    for (QWidget* widget : m_filters->kindChecks())
        kindsColumn->addWidget(widget);
    auto* patterns = new QGroupBox(QVLocalized("Patterns"), page);
    auto* patternRow = new QHBoxLayout(patterns);
    patternRow->addWidget(m_filters->useExcludeCheck());
    patternRow->addWidget(m_filters->excludeField(), 1);
    patternRow->addWidget(m_filters->captureButton());
    auto* column = new QVBoxLayout(page);
    column->addWidget(kinds);
    column->addWidget(patterns);
    column->addStretch(1);
    return page;
}

QWidget* ArchivePropertiesDialog::buildScheduleTab()
{
    auto* page = new QWidget;
    m_processOnMount = checkBox(QStringLiteral("processOnMount"),
                                QVLocalized("Run when the destination volume is connected"), page,
                                QVLocalized("Run the scheduled task when an external storage is mounted"));
    connect(m_processOnMount, &QCheckBox::toggled, this, [this] { edited(); });
    auto* column = new QVBoxLayout(page);
    // The schedule controls come from the base class, and the layout moves them onto this page.
    // The constructor can therefore look them up for their tooltips before the tab is built.
    column->addWidget(scheduleControls());
    column->addWidget(m_processOnMount);
    column->addStretch(1);
    return page;
}

void ArchivePropertiesDialog::showForm()
{
    // The base class shows its part first; the rest here reads the same form() and adds the
    // archive form.
    SynchronSheetDialog::showForm();
    const ISynchronPropertiesForm& f = m_core->form();
    const IBSettingsForm& a = m_core->archiveForm();
    // The listed controls send their signals for changes made by the program too, apart from the
    // method group, and would call edited() halfway through the copy, while later controls still
    // hold old values. The blockers live until the end of the method, so a new control connected
    // through toggled or textChanged belongs in this list.
    const auto blockers =
        blockAll({m_method, m_keepPrevious, m_compression, m_customSize, m_keychain, m_admin,
                  m_processOnMount});
    const bool project = m_core->hasProject();

    // Destination.
    Backup3DestinationControls::Look destination;
    destination.menu = m_core->destinationMenu();
    destination.selectedTag = a.selectedDeviceTag;
    destination.menuEnabled = a.deviceMenuEnabled;
    destination.folder = a.backupLocation;
    destination.folderEnabled = a.folderControlsEnabled;
    destination.mountEnabled = f.mountButtonEnabled;
    destination.automount = f.checkAutomount;
    destination.automountEnabled = f.automountEnabled;
    destination.status = m_core->destinationStatus();
    m_destination->showDestination(destination, [this](qint64 tag) { return m_core->findBLDeviceByIndex(tag); });

    // Archives.
    if (QAbstractButton* cell = m_method->button(a.backupMethodCell))
        cell->setChecked(true);
    // Both buttons follow the same flag: the method as a whole can be changed or not.
    for (QAbstractButton* cell : m_method->buttons())
        cell->setEnabled(a.methodEnabled);
    m_keepPrevious->setChecked(a.keepPreviousBackups);
    // Needs both flags: with methodEnabled false the box stays disabled even if
    // keepPreviousEnabled is true.
    m_keepPrevious->setEnabled(a.methodEnabled && a.keepPreviousEnabled);
    m_compression->setChecked(a.useCompression);
    m_compression->setEnabled(a.compressionEnabled);
    selectTag(m_sizeLimit, a.sizeLimitTag);
    m_sizeLimit->setEnabled(a.sizeLimitEnabled);
    // setText() moves the cursor to the end and clears the undo history. Skipping it for equal
    // text keeps the cursor in place when the form is shown again during typing, for example after
    // a digit put in the middle of 700.
    if (m_customSize->text() != a.customSizeLimit)
        m_customSize->setText(a.customSizeLimit);
    // The field and its unit are hidden together instead of disabled, so the row shows just the
    // list when no custom size applies.
    m_customSize->setVisible(a.customSizeShown);
    m_customSizeLabel->setVisible(a.customSizeShown);
    selectTag(m_encryption, a.encryptionTag);
    // The encryption list and the administrator box depend only on there being a project; the
    // other controls of this tab have flags of their own in the form.
    m_encryption->setEnabled(project);
    m_keychain->setChecked(a.passwordInKeychain);
    m_keychain->setEnabled(a.keychainEnabled);
    m_admin->setChecked(f.useAdminPrivileges);
    m_admin->setEnabled(project);

    // Filters.
    FilterControls::Look filters;
    filters.kindsEnabled = f.filtersEnabled;
    // Constant, as the extended-attributes list is hidden on this sheet.
    filters.extAttrsEnabled = false;
    filters.useExcludeEnabled = f.useExcludePatternEnabled;
    m_filters->showForm(f, filters);

    m_processOnMount->setChecked(f.processOnMount);
    m_processOnMount->setEnabled(f.processOnMountEnabled);

    // A project that cannot be changed shows why, and nothing of it can be edited or confirmed.
    const bool readOnly = !a.readOnlyReason.isEmpty();
    m_readOnlyReason->setText(a.readOnlyReason);
    m_readOnlyReason->setVisible(readOnly);
    // Disabling the tab widget disables the controls on its pages as well, whatever setEnabled()
    // set for them above. Their own states are kept and count again once the tabs are enabled.
    m_tabs->setEnabled(!readOnly);
    nameRow()->setEnabled(!readOnly);
    colorRow()->setEnabled(!readOnly);
    // The button isn't a member here, so it is found by its object name; renaming it would leave
    // it enabled for a read-only project.
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("ok")))
        ok->setEnabled(!readOnly);
}

void ArchivePropertiesDialog::readForm()
{
    // The reverse of showForm(), for values only: the enabled flags, the visibility and the
    // read-only reason are not written back. The base class reads its own controls first.
    SynchronSheetDialog::readForm();
    ISynchronPropertiesForm& f = m_core->form();
    IBSettingsForm& a = m_core->archiveForm();
    f.checkAutomount = m_destination->isAutomountChecked();
    // checkedId() is -1 when neither method is checked.
    a.backupMethodCell = m_method->checkedId();
    a.keepPreviousBackups = m_keepPrevious->isChecked();
    a.useCompression = m_compression->isChecked();
    a.sizeLimitTag = selectedTag(m_sizeLimit);
    // Taken as typed, even when the field is hidden or its number is not valid; clickOkChecked()
    // judges it in accept().
    a.customSizeLimit = m_customSize->text();
    a.encryptionTag = selectedTag(m_encryption);
    a.passwordInKeychain = m_keychain->isChecked();
    f.useAdminPrivileges = m_admin->isChecked();
    m_filters->readForm(f);
    f.processOnMount = m_processOnMount->isChecked();
}

void ArchivePropertiesDialog::accept()
{
    // The core checks its forms, not the controls, so they must be read before clickOkChecked().
    // On false the method returns without QDialog::accept(), which is what keeps the sheet open
    // with the entered values.
    readForm();
    if (!m_core->clickOkChecked()) {
        // An invalid custom size keeps the sheet open, with the field to correct.
        IQVNumberFormatter::beep();
        m_tabs->setCurrentIndex(1);
        m_customSize->setFocus();
        return;
    }
    QDialog::accept();
}

void ArchivePropertiesDialog::capturePattern()
{
    // Stores the current edits first: showForm() at the end copies the forms over the controls and
    // would otherwise undo what was typed since the last read.
    readForm();
    // The panel gets the core's rule and combine choice as starting values and may change both
    // through the pointers. A panel set with setCapturePanel() takes the place of the built-in
    // one.
    int rule = m_core->captureRule();
    bool combine = m_core->captureCombine();
    const QString path = m_capturePanel ? m_capturePanel(&rule, &combine)
                                        : ICapturePatternController::runCapturePanel(
                                              this, QVLocalized("Capture exclude pattern"), &rule, &combine);
    // An empty path means the panel was cancelled; the rule and combine choice made in it are
    // dropped too.
    if (path.isEmpty())
        return;
    if (m_core->captureExcludePattern(path, rule, combine))
        showForm();
}
