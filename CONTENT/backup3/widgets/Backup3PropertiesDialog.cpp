/*
 * Lets the user edit a project's properties in five tabs, while the values themselves stay in the
 * core's form. showForm() copies that form into the controls and readForm() copies the controls
 * back. Changes in the controls go to edited(), together with a core call where the core has to
 * react to them. openForCore() fills the controls before the dialog appears. OK reads the form and
 * closes only if the core agrees; Cancel tells the core before closing.
 */
#include "Backup3PropertiesDialog.h"

#include "Backup3DestinationControls.h"
#include "Backup3DestinationMenu.h"
#include "FilterControls.h"
#include "FormControls.h"
#include "IBackup3.h"
#include "IBackup3PropertiesController.h"
#include "ICapturePatternController.h"
#include "ICommon.h"
#include "IQVNumberField.h"
#include "ScheduleControls.h"
#include "QVFormat.h"
#include "QVHelpBook.h"
#include "ScheduleDate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace formcontrols;

// Only builds the controls; their values arrive with openForCore(). The core is held as a plain
// pointer that the signal handlers use, so it must live as long as the dialog can be used.
Backup3PropertiesDialog::Backup3PropertiesDialog(IBackup3PropertiesController* core, QWidget* parent)
    : FormDialog(parent)
    , m_core(core)
{
    setObjectName(QStringLiteral("Backup3Properties"));
    setWindowModality(Qt::WindowModal);
    build();
    // A new volume table while the dialog shows: the core refreshed the destination part of the form.
    m_core->setFormChangedListener([window = QPointer<Backup3PropertiesDialog>(this)] {
        if (window && window->isVisible())
            window->showForm();
    });
}

Backup3PropertiesDialog::~Backup3PropertiesDialog() = default;

Backup3DestinationMenu* Backup3PropertiesDialog::destinationMenu() const { return m_destination->menu(); }

// ---------------------------------------------------------------------------------------------
// Building

void Backup3PropertiesDialog::build()
{
    // A general title for the time before a project is there; showForm() puts the project's name
    // in it.
    setWindowTitle(QVLocalized("Project Properties"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    // The order of the tabs matters to other methods: openForCore() selects index 0 as General and
    // accept() selects index 1 as Destination. A tab inserted before them means changing those
    // numbers too.
    m_tabs->addTab(buildGeneralTab(), QVLocalized("General"));
    m_tabs->addTab(buildDestinationTab(), QVLocalized("Destination"));
    m_tabs->addTab(buildFiltersTab(), QVLocalized("Filters"));
    m_tabs->addTab(buildScheduleTab(), QVLocalized("Schedule"));
    m_tabs->addTab(buildVersionsTab(), QVLocalized("Old Versions"));

    m_ok = new QPushButton(QVLocalized("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QVLocalized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Connected to this class's own accept() and reject(), which speak to the core before the
    // QDialog versions close the window.
    connect(m_ok, &QPushButton::clicked, this, &Backup3PropertiesDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &Backup3PropertiesDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(QVHelpBook::makeHelpButton(QStringLiteral("backup_properties_html"), this));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_tabs);
    column->addLayout(buttons);
    setMinimumWidth(560);
}

QWidget* Backup3PropertiesDialog::buildGeneralTab()
{
    auto* page = new QWidget;
    m_name = new QLineEdit(page);
    m_name->setObjectName(QStringLiteral("projectName"));
    m_name->setToolTip(QVLocalized("Choose project name"));
    // textEdited fires for typing but not for setText(), so filling the form does not come through
    // here. The core's changeProgectName() is passed only with editingFinished, when Return is
    // pressed or the field loses the focus, and not at each letter.
    connect(m_name, &QLineEdit::textEdited, this, [this] { edited(); });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { edited([this] { m_core->changeProgectName(); }); });

    m_colorRow = new ColorLabelRow(page);
    connect(m_colorRow, &ColorLabelRow::edited, this, [this] { edited(); });

    m_getComment = checkBox(QStringLiteral("checkGetComment"), QVLocalized("Ask for a comment before each run"), page);
    // Unlike textEdited, toggled also fires when setChecked() changes the box from code, so
    // showForm() can set off this handler and those of the other check boxes.
    connect(m_getComment, &QCheckBox::toggled, this, [this] { edited(); });
    m_admin = checkBox(QStringLiteral("useAdminPrivileges"), QVLocalized("Run with administrator rights"), page,
                       QVLocalized("Copy files that only the administrator may read"));
    connect(m_admin, &QCheckBox::toggled, this, [this] { edited([this] { m_core->changeUseAdminPrivileges(); }); });
    m_optionDelete = checkBox(QStringLiteral("optionDelete"), QVLocalized("Never delete anything"), page,
                              QVLocalized("Never delete anything"));
    connect(m_optionDelete, &QCheckBox::toggled, this, [this] { edited(); });
    m_modDate = checkBox(QStringLiteral("optionConsiderModDate"),
                         QVLocalized("Compare files by modification date and size"), page);
    connect(m_modDate, &QCheckBox::toggled, this, [this] { edited(); });

    auto* form = new QFormLayout;
    form->addRow(QVLocalized("Name:"), m_name);
    form->addRow(QVLocalized("Color label:"), m_colorRow);
    auto* options = new QGroupBox(QVLocalized("Options"), page);
    auto* optionsColumn = new QVBoxLayout(options);
    for (QWidget* widget : {static_cast<QWidget*>(m_getComment), static_cast<QWidget*>(m_admin),
                            static_cast<QWidget*>(m_optionDelete), static_cast<QWidget*>(m_modDate)})
        optionsColumn->addWidget(widget);
    auto* column = new QVBoxLayout(page);
    column->addLayout(form);
    column->addWidget(options);
    column->addStretch(1);
    return page;
}

QWidget* Backup3PropertiesDialog::buildDestinationTab()
{
    auto* page = new QWidget;
    Backup3DestinationControls::Texts texts;
    texts.title = QVLocalized("Where the backup goes");
    texts.automountTitle = QVLocalized("Mount network/USB volume(s) automatically before backup");
    texts.automountToolTip = texts.automountTitle;
    m_destination = new Backup3DestinationControls(texts, page);
    // The tag is handed to the core as an argument because readForm() does not read the
    // destination menu. The chosen device and folder reach the form through the core alone, and
    // showForm() then shows them.
    connect(m_destination, &Backup3DestinationControls::tagChosen, this,
            [this](qint64 tag) { edited([this, tag] { m_core->changeBackupdrive(tag); }); });
    connect(m_destination, &Backup3DestinationControls::chooseClicked, this,
            [this] { edited([this] { m_core->chooseBackupLocation(); }); });
    connect(m_destination, &Backup3DestinationControls::mountClicked, this,
            [this] { edited([this] { m_core->mountVolume(); }); });
    connect(m_destination, &Backup3DestinationControls::automountToggled, this, [this] { edited(); });
    m_mountSources = new QPushButton(QVLocalized("Mount Sources Now"), page);
    m_mountSources->setObjectName(QStringLiteral("sourceLocationsAutomountButton"));
    m_mountSources->setToolTip(QVLocalized("Mount the network volumes the project backs up"));
    connect(m_mountSources, &QPushButton::clicked, this, [this] { edited([this] { m_core->doMountSources(); }); });
    // The button for the sources sits among the destination's own rows, although this dialog makes
    // it and handles its click. showForm() hides it when the form does not ask for it.
    m_destination->addRow(row(page, {m_mountSources}));

    // The numbers are tags that travel through the form as targetType, not positions in the list:
    // choosing the encrypted image makes readForm() store 2. Reordering the entries is harmless,
    // renumbering them changes what the core receives.
    m_targetType = popUp(QStringLiteral("backupTargetType"), page,
                         {{QVLocalized("Folder on the destination"), 0},
                          {QVLocalized("Disk image"), 1},
                          {QVLocalized("Encrypted disk image"), 2}});
    // activated fires only for a choice by the user, so selecting an entry from code in showForm()
    // does not call the core. The other pop-ups made in this dialog are connected in the same way.
    connect(m_targetType, &QComboBox::activated, this,
            [this] { edited([this] { m_core->changeBackupTargetType(); }); });
    // Tag 1 means a custom limit, the case in which the number field next to it matters.
    // showForm() shows any other stored value as tag 0.
    m_sizeType = popUp(QStringLiteral("DIMaxSizeType"), page,
                       {{QVLocalized("Size limit: as the destination allows"), 0}, {QVLocalized("Size limit: custom"), 1}});
    m_sizeType->setToolTip(
        QStringLiteral("Set the maximum size limit. The actual disk image size will be smaller and depend on backup data."));
    connect(m_sizeType, &QComboBox::activated, this, [this] { edited([this] { m_core->changeDIMaxSizeType(); }); });
    m_size = new IQVNumberField(page);
    m_size->setObjectName(QStringLiteral("DIMaxSizeCustomValue"));
    // The limit is in GB, from 0.1 to 1,000,000,000. The text goes to the form as typed, and the
    // core judges it in clickOk().
    m_size->setFloatModeMin(0.1, 1000000000.0);
    m_size->setNoStopExit(true);
    m_size->setMaximumWidth(120);
    // textChanged also reports text set from code, whereas the other text fields here use
    // textEdited. A setText() in showForm() therefore reaches this handler.
    connect(m_size, &QLineEdit::textChanged, this, [this] { edited(); });
    m_sizeLabel = new QLabel(QVLocalized("GB"), page);
    m_sizeLabel->setObjectName(QStringLiteral("DIMaxSizeCustomLabel"));

    auto* how = new QGroupBox(QVLocalized("How it is kept"), page);
    auto* howForm = new QFormLayout(how);
    howForm->addRow(QVLocalized("Store in:"), m_targetType);
    howForm->addRow(QVLocalized("Disk image:"), row(page, {m_sizeType, m_size, m_sizeLabel}));
    auto* column = new QVBoxLayout(page);
    column->addWidget(m_destination);
    column->addWidget(how);
    column->addStretch(1);
    return page;
}

QWidget* Backup3PropertiesDialog::buildFiltersTab()
{
    auto* page = new QWidget;
    FilterControls::ToolTips tips;
    tips.invisible = QVLocalized("Exclude invisible files from backup");
    tips.finderData = QVLocalized("Exclude file-manager auxiliary files from backup");
    tips.applications = QVLocalized("Exclude applications from backup");
    tips.aliases = QVLocalized("Exclude aliases from backup");
    tips.useExclude = QVLocalized("Use pattern to exclude files from backup");
    // FilterControls makes the check boxes, pop-up and fields for filtering, but this method
    // places them in the page's two groups. The include pattern is not part of it and is built
    // here as separate controls.
    m_filters = new FilterControls(tips, page);
    connect(m_filters, &FilterControls::edited, this, [this] { edited(); });
    connect(m_filters, &FilterControls::useExcludeChanged, this,
            [this] { edited([this] { m_core->changeUseExcludePattern(); }); });
    // Both capture buttons run the same method; false aims at the exclude pattern and true at the
    // include pattern.
    connect(m_filters, &FilterControls::captureClicked, this, [this] { capturePattern(false); });

    m_useInclude = checkBox(QStringLiteral("useIncludePattern"), QVLocalized("Include by pattern:"), page);
    connect(m_useInclude, &QCheckBox::toggled, this, [this] { edited([this] { m_core->changeUseIncludePattern(); }); });
    m_include = new QLineEdit(page);
    m_include->setObjectName(QStringLiteral("includePattern"));
    connect(m_include, &QLineEdit::textEdited, this, [this] { edited(); });
    m_captureInclude = new QPushButton(QVLocalized("Capture..."), page);
    m_captureInclude->setObjectName(QStringLiteral("captureIncludePattern"));
    connect(m_captureInclude, &QPushButton::clicked, this, [this] { capturePattern(true); });

    auto* kinds = new QGroupBox(QVLocalized("Leave out"), page);
    auto* kindsColumn = new QVBoxLayout(kinds);
    for (QWidget* widget : m_filters->kindChecks())
        kindsColumn->addWidget(widget);
    auto* attrs = new QFormLayout;
    attrs->addRow(QVLocalized("Extended attributes:"), m_filters->extAttrsPopUp());
    kindsColumn->addLayout(attrs);
    auto* patterns = new QGroupBox(QVLocalized("Patterns"), page);
    auto* patternsGrid = new QFormLayout(patterns);
    patternsGrid->addRow(m_filters->useExcludeCheck(),
                         row(page, {m_filters->excludeField(), m_filters->captureButton()}, false));
    patternsGrid->addRow(m_useInclude, row(page, {m_include, m_captureInclude}, false));
    auto* column = new QVBoxLayout(page);
    column->addWidget(kinds);
    column->addWidget(patterns);
    column->addStretch(1);
    return page;
}

QWidget* Backup3PropertiesDialog::buildScheduleTab()
{
    auto* page = new QWidget;
    ScheduleControls::ToolTips tips;
    tips.scheduled = QVLocalized("Enable/Disable scheduling for backup");
    tips.period = QVLocalized("Choose time interval for regular backup");
    tips.weekDays = QVLocalized("Select the day when backup should process");
    tips.time = QVLocalized("Select the time when backup should process");
    // The four periods offered to the user. showForm() decides by the same constants which boxes
    // appear, so a new period also needs its case there.
    m_schedule = new ScheduleControls({CBSchedMinutes, CBSchedDaily, CBSchedWeekly, CBSchedMonthly}, tips, page);
    connect(m_schedule, &ScheduleControls::edited, this, [this] { edited(); });
    connect(m_schedule, &ScheduleControls::useScheduledChanged, this,
            [this] { edited([this] { m_core->changeUseScheduled(); }); });
    connect(m_schedule, &ScheduleControls::periodChanged, this,
            [this] { edited([this] { m_core->changeSchedulePeriodType(); }); });
    m_processOnMount = checkBox(QStringLiteral("processOnMount"), QVLocalized("Run when an external storage is mounted"),
                                page, QVLocalized("Run the scheduled task when an external storage is mounted"));
    connect(m_processOnMount, &QCheckBox::toggled, this, [this] { edited(); });

    auto* when = new QGroupBox(QVLocalized("When"), page);
    auto* whenColumn = new QVBoxLayout(when);
    auto* periodForm = new QFormLayout;
    periodForm->addRow(QVLocalized("Repeat:"), m_schedule->periodPopUp());
    whenColumn->addLayout(periodForm);
    // All four boxes are stacked in one column and stay there; showForm() hides those that the
    // chosen period does not use.
    for (QWidget* box : {m_schedule->weekDaysBox(), m_schedule->monthDayBox(), m_schedule->timeBox(),
                         m_schedule->intervalBox()})
        whenColumn->addWidget(box);
    auto* column = new QVBoxLayout(page);
    column->addWidget(m_schedule->scheduledCheck());
    column->addWidget(when);
    column->addWidget(m_schedule->startIfLateCheck());
    column->addWidget(m_processOnMount);
    column->addStretch(1);
    return page;
}

QWidget* Backup3PropertiesDialog::buildVersionsTab()
{
    auto* page = new QWidget;
    // Tags 0, 1 and 2 go through the form as cuttingType. The form's own flags decide which of the
    // count, the unit and the word "versions" stand next to the choice.
    m_cuttingType = popUp(QStringLiteral("backupCuttingType"), page,
                          {{QVLocalized("Keep every version"), 0},
                           {QVLocalized("Remove versions older than"), 1},
                           {QVLocalized("Keep only the newest"), 2}});
    connect(m_cuttingType, &QComboBox::activated, this,
            [this] { edited([this] { m_core->changeBackupCuttingType(); }); });
    m_cuttingCount = new QLineEdit(page);
    m_cuttingCount->setObjectName(QStringLiteral("backupCuttingCount"));
    m_cuttingCount->setMaximumWidth(70);
    // Takes whole numbers from 0 to 100000. With a validator, editingFinished comes only for
    // acceptable text: 30 reaches changeBackupCutterCount(), an empty field does not. readForm()
    // copies the text either way, so the core can still meet an empty count.
    m_cuttingCount->setValidator(new QIntValidator(0, 100000, m_cuttingCount));
    connect(m_cuttingCount, &QLineEdit::textEdited, this, [this] { edited(); });
    connect(m_cuttingCount, &QLineEdit::editingFinished, this,
            [this] { edited([this] { m_core->changeBackupCutterCount(); }); });
    // These tags start at 1, not 0: days 1, weeks 2, months 3. A count of 2 with the tag 2 thus
    // means two weeks.
    m_cuttingItems = popUp(QStringLiteral("backupCuttingItems"), page,
                           {{QVLocalized("days"), 1}, {QVLocalized("weeks"), 2}, {QVLocalized("months"), 3}});
    connect(m_cuttingItems, &QComboBox::activated, this, [this] { edited(); });
    m_cuttingItemOne = new QLabel(QVLocalized("versions"), page);
    m_cuttingItemOne->setObjectName(QStringLiteral("backupCuttingItemOne"));

    auto* box = new QGroupBox(QVLocalized("Removal of old versions"), page);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->addWidget(row(page, {m_cuttingType, m_cuttingCount, m_cuttingItems, m_cuttingItemOne}));
    auto* note = new QLabel(QVLocalized("Old versions are removed after a successful run. A run that ends with "
                                        "errors removes nothing."),
                            box);
    note->setWordWrap(true);
    // A disabled label is drawn greyed, which sets the note apart from the controls; it takes no
    // input in any case.
    note->setEnabled(false);
    boxColumn->addWidget(note);
    auto* column = new QVBoxLayout(page);
    column->addWidget(box);
    column->addStretch(1);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Form and controls

void Backup3PropertiesDialog::openForCore()
{
    // The hours are listed for the 12- or 24-hour clock of the form, so this comes before
    // showForm() puts the scheduled time into the pop-ups. It runs at each opening, as the clock
    // setting may differ from the last time.
    m_schedule->fillPopUps(m_core->form().twelveHourClock);
    showForm();
    // The dialog may be opened again after it was left on another tab, so it returns to General,
    // where the name field can take the focus.
    m_tabs->setCurrentIndex(0);
    m_name->setFocus();
    m_name->selectAll();
    // open() returns at once and does not wait for the answer; the outcome reaches the core
    // through accept() or reject().
    open();
}

// Rewrites every control from the core's form, so whatever was typed but not yet read into the
// form is lost. Callers that start from the user's input, such as capturePattern() and accept(),
// run readForm() first.
void Backup3PropertiesDialog::showForm()
{
    const IBackup3PropertiesForm& f = m_core->form();
    // Setting the controls below emits toggled and textChanged, which are connected to edited().
    // The guard is therefore made before the first control is touched and lives until the method
    // returns.
    const Filling filling(this);
    // Without a project the controls that depend on this flag are disabled, though their values
    // are still filled in.
    const bool project = m_core->backup() != nullptr;
    if (IBackup3* backup = m_core->backup())
        setWindowTitle(QVFormat(QVLocalized("Properties of \"%@\""), backup->name()));

    // setText() moves the cursor to the end and clears the selection and undo history even when
    // the text is the same. Comparing first keeps the cursor in place while the user types; the
    // other text fields below do likewise.
    if (m_name->text() != f.projectName)
        m_name->setText(f.projectName);
    m_colorRow->setColor(f.color);
    m_colorRow->setControlsEnabled(project);
    m_getComment->setChecked(f.getComment);
    m_getComment->setEnabled(f.getCommentEnabled);
    m_admin->setChecked(f.useAdminPrivileges);
    m_optionDelete->setChecked(f.optionDelete);
    m_modDate->setChecked(f.optionConsiderModDate);
    for (QWidget* widget : {static_cast<QWidget*>(m_optionDelete), static_cast<QWidget*>(m_modDate)})
        widget->setEnabled(project);

    // Destination.
    Backup3DestinationControls::Look destination;
    destination.menu = m_core->destinationMenu();
    destination.selectedTag = f.selectedDeviceTag;
    destination.folder = f.backupLocation;
    destination.folderEnabled = f.folderControlsEnabled;
    destination.mountEnabled = f.mountButtonEnabled;
    destination.automount = f.checkAutomount;
    destination.automountEnabled = f.automountEnabled;
    destination.status = m_core->destinationStatus();
    // The controls get the menu and the selected tag, and use the callback to ask the core which
    // device belongs to a tag.
    m_destination->showDestination(destination, [this](qint64 tag) { return m_core->findBLDeviceByIndex(tag); });
    // Shown and enabled are separate flags: the button can be visible and yet greyed.
    m_mountSources->setVisible(f.sourceAutomountShown);
    m_mountSources->setEnabled(f.sourceMountButtonEnabled);
    selectTag(m_targetType, f.targetType);
    // The pop-up has entries for 0 and 1 only, so any other stored value is shown as 0, and the
    // next readForm() writes that 0 into the form.
    selectTag(m_sizeType, f.DIMaxSizeType == 1 ? 1 : 0);
    m_sizeType->setEnabled(f.DIControlsEnabled);
    if (m_size->text() != f.DIMaxSizeCustomText)
        m_size->setText(f.DIMaxSizeCustomText);
    m_size->setEnabled(f.DIControlsEnabled);
    // The number and its unit are shown and hidden by the same flag, so "GB" does not stand there
    // alone.
    m_size->setVisible(f.DISizeFieldShown);
    m_sizeLabel->setEnabled(f.DIControlsEnabled);
    m_sizeLabel->setVisible(f.DISizeFieldShown);

    // Filters.
    FilterControls::Look filters;
    // One chained assignment gives all three parts the same state, so without a project none of
    // the filter controls can be used.
    filters.kindsEnabled = filters.extAttrsEnabled = filters.useExcludeEnabled = project;
    m_filters->showForm(f, filters);
    m_useInclude->setEnabled(project);
    m_useInclude->setChecked(f.useIncludePattern);
    if (m_include->text() != f.includePattern)
        m_include->setText(f.includePattern);
    m_include->setEnabled(f.includePatternEnabled);
    m_captureInclude->setEnabled(f.includePatternEnabled);

    // Schedule: the boxes of the period share one place.
    ScheduleControls::Look look;
    look.scheduledEnabled = project;
    look.periodEnabled = f.scheduleControlsEnabled;
    // On a 12-hour clock the hour zero is written as 12, so midnight reads 12 and not 0.
    look.hourZeroTitle = f.twelveHourClock ? QStringLiteral("12") : QStringLiteral("0");
    // Weekly shows the week days and the time, monthly the day of the month and the time, daily
    // just the time. The minutes period has no time of day and shows the interval instead.
    look.weekDaysShown = f.schedulePeriodType == CBSchedWeekly;
    look.monthDayShown = f.schedulePeriodType == CBSchedMonthly;
    look.timeShown = f.schedulePeriodType != CBSchedMinutes;
    look.intervalShown = f.schedulePeriodType == CBSchedMinutes;
    m_schedule->showForm(f, look);
    m_processOnMount->setChecked(f.processOnMount);
    m_processOnMount->setEnabled(f.processOnMountEnabled);
    // The tool tip depends on whether the box can be used, so it is set again together with the
    // enabled state.
    m_processOnMount->setToolTip(IBackup3PropertiesController::processOnMountToolTip(f.processOnMountEnabled));

    // Old versions.
    selectTag(m_cuttingType, f.cuttingType);
    if (m_cuttingCount->text() != f.cuttingCount)
        m_cuttingCount->setText(f.cuttingCount);
    m_cuttingCount->setVisible(f.cuttingCountShown);
    selectTag(m_cuttingItems, f.cuttingItems);
    m_cuttingItems->setVisible(f.cuttingItemsShown);
    m_cuttingItemOne->setVisible(f.cuttingCountLabelShown);
}

// Copies what the user can edit directly into the core's form; f is a reference, so the values
// take effect in the core at once. The selected device, the folder and the flags for enabled and
// shown are left out, because the core sets them itself. A new control needs a line here as well
// as in showForm(), or the next refresh drops its value.
void Backup3PropertiesDialog::readForm()
{
    IBackup3PropertiesForm& f = m_core->form();
    f.projectName = m_name->text();
    f.color = m_colorRow->color();
    f.getComment = m_getComment->isChecked();
    f.useAdminPrivileges = m_admin->isChecked();
    f.optionDelete = m_optionDelete->isChecked();
    f.optionConsiderModDate = m_modDate->isChecked();
    f.checkAutomount = m_destination->isAutomountChecked();
    f.targetType = selectedTag(m_targetType);
    f.DIMaxSizeType = selectedTag(m_sizeType);
    // Taken as text and not as a number, so that an invalid entry survives until the core checks
    // it, and showForm() can put it back as typed.
    f.DIMaxSizeCustomText = m_size->text();
    m_filters->readForm(f);
    f.useIncludePattern = m_useInclude->isChecked();
    f.includePattern = m_include->text();
    m_schedule->readForm(f);
    f.processOnMount = m_processOnMount->isChecked();
    f.cuttingType = selectedTag(m_cuttingType);
    f.cuttingCount = m_cuttingCount->text();
    f.cuttingItems = selectedTag(m_cuttingItems);
}

// ---------------------------------------------------------------------------------------------
// Pattern capture

QString Backup3PropertiesDialog::runCapturePanel(const QString& title, int* rule, bool* combine)
{
    // A panel function that has been set takes the place of the standard capture panel and must
    // fill rule and combine in the same way. An empty path from either one means that nothing was
    // chosen.
    if (m_capturePanel)
        return m_capturePanel(title, rule, combine);
    return ICapturePatternController::runCapturePanel(this, title, rule, combine);
}

void Backup3PropertiesDialog::capturePattern(bool include)
{
    // Brings the user's typing into the form first. The new pattern is joined to the form's text,
    // and showForm() at the end would otherwise overwrite an edit that the form does not have yet.
    readForm();
    // The panel opens with the rule used last, which is shared by the include and the exclude
    // pattern. Combining, in contrast, starts as true each time.
    int rule = m_captureRule;
    bool combine = true;
    const QString path = runCapturePanel(include ? QVLocalized("Capture include pattern")
                                                 : QVLocalized("Capture exclude pattern"),
                                         &rule, &combine);
    if (path.isEmpty())
        return;
    // Remembered as soon as a path was chosen, even if no pattern comes out of it below. Leaving
    // the panel without a path keeps the earlier rule.
    m_captureRule = rule;
    const QString pattern = IBackup3PropertiesController::capturedPattern(path, rule);
    if (pattern.isEmpty())
        return;
    IBackup3PropertiesForm& f = m_core->form();
    // A reference to the form's own field, so the assignment changes the form and showForm() then
    // displays it. A copy here would lose the pattern.
    QString& field = include ? f.includePattern : f.excludePattern;
    field = IBackup3PropertiesController::combinedPattern(field, pattern, combine);
    showForm();
}

// ---------------------------------------------------------------------------------------------
// OK and Cancel

void Backup3PropertiesDialog::accept()
{
    // The core checks and uses its form, not the controls, so the last edits have to be there
    // before clickOk().
    readForm();
    if (!m_core->clickOk()) {
        // The custom size is no number within its bounds: the dialog stays open on it.
        QApplication::beep();
        // Shows the form as the core left it, then leads the user to the field in question: index
        // 1 is the Destination tab, and it must be in front before the size field can usefully
        // take the focus.
        showForm();
        m_tabs->setCurrentIndex(1);
        m_size->setFocus();
        return;
    }
    QDialog::accept();
}

// Escape and the window's close button also arrive here by way of QDialog, so the core hears of
// every cancel and not just of the button. It is told first, before the dialog closes and reports
// its result.
void Backup3PropertiesDialog::reject()
{
    m_core->clickCancel();
    QDialog::reject();
}
