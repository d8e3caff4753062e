/*
 * Adds the synchronisation options to the shared sheet as three tabs and moves their values
 * between the controls and the core's form. The base class makes the name, colour and schedule
 * controls; this class makes the rest and lays them all out. showForm() and readForm() run the
 * base versions first and then handle their own controls. User changes go out through edited(),
 * some with a core call to make, while the pattern capture does its own reading and showing.
 */
#include "SynchronPropertiesDialog.h"

#include "FilterControls.h"
#include "FormControls.h"
#include "ICapturePatternController.h"
#include "ISynchronPropertiesController.h"
#include "QVFormat.h"
#include "SynchronScheduleControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

using namespace formcontrols;

// The base constructor has to run before the tabs are built, because nameRow(), colorRow() and
// scheduleControls() hand out widgets it made. The core is kept here a second time under its
// derived type, which the mount and pattern calls need. The title set here lasts until the base
// showForm() finds a project and puts its name in the title.
SynchronPropertiesDialog::SynchronPropertiesDialog(ISynchronPropertiesController* core, QWidget* parent)
    : SynchronSheetDialog(core, false, parent)
    , m_core(core)
{
    setObjectName(QStringLiteral("SynchronProperties"));
    setWindowTitle(QVLocalized("Synchronization Properties"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(buildGeneralTab(), QVLocalized("General"));
    m_tabs->addTab(buildFiltersTab(), QVLocalized("Filters"));
    m_tabs->addTab(buildScheduleTab(), QVLocalized("Schedule"));
    setPage(m_tabs);
    setMinimumWidth(540);
}

SynchronPropertiesDialog::~SynchronPropertiesDialog() = default;

QWidget* SynchronPropertiesDialog::buildGeneralTab()
{
    auto* page = new QWidget;
    // A ticked box means optionDelete is true, although the label says "Never delete"; showForm()
    // and readForm() pass the value through without inverting it, so keep both the same way round.
    m_optionDelete = checkBox(QStringLiteral("optionDelete"), QVLocalized("Never delete files on the destination"),
                              page, QVLocalized("No files will be deleted during synchronization"));
    m_modDate = checkBox(QStringLiteral("optionConsiderModDate"), QVLocalized("Keep newer files on the destination"),
                         page,
                         QVLocalized("Don't replace files in the destination if their modification date is later than "
                                     "the one in the source."));
    m_admin = checkBox(QStringLiteral("useAdminPrivileges"), QVLocalized("Run with administrator rights"), page,
                       QVLocalized("Copy files that only the administrator may read or write"));
    // toggled fires on setChecked() as well as on a click, which is why showForm() has to block
    // these boxes while it fills them.
    for (QCheckBox* box : {m_optionDelete, m_modDate, m_admin})
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });

    m_automount = checkBox(QStringLiteral("checkAutomount"),
                           QVLocalized("Mount network/USB volume(s) automatically before synchronize"), page,
                           QVLocalized("Mount network/USB volume(s) automatically before synchronize"));
    connect(m_automount, &QCheckBox::toggled, this, [this] { edited(); });
    m_mount = new QPushButton(QVLocalized("Mount Now"), page);
    m_mount->setObjectName(QStringLiteral("firstLocationMountButton"));
    m_mount->setToolTip(QVLocalized("Mount remote device(s)"));
    connect(m_mount, &QPushButton::clicked, this, [this] { edited([this] { m_core->firstLocationMountClick(); }); });

    auto* form = new QFormLayout;
    form->addRow(QVLocalized("Name:"), nameRow());
    form->addRow(QVLocalized("Color label:"), colorRow());
    auto* options = new QGroupBox(QVLocalized("Options"), page);
    auto* optionsColumn = new QVBoxLayout(options);
    for (QWidget* widget : {m_optionDelete, m_modDate, m_admin})
        optionsColumn->addWidget(widget);
    auto* volumes = new QGroupBox(QVLocalized("Volumes"), page);
    auto* volumesRow = new QHBoxLayout(volumes);
    volumesRow->addWidget(m_automount, 1);
    volumesRow->addWidget(m_mount);
    auto* column = new QVBoxLayout(page);
    column->addLayout(form);
    column->addWidget(options);
    column->addWidget(volumes);
    column->addStretch(1);
    return page;
}

QWidget* SynchronPropertiesDialog::buildFiltersTab()
{
    auto* page = new QWidget;
    FilterControls::ToolTips tips;
    tips.invisible = QVLocalized("Exclude invisible files from synchronization");
    tips.finderData = QVLocalized("Exclude Finder auxiliary files from synchronization");
    tips.applications = QVLocalized("Exclude applications from synchronization");
    tips.aliases = QVLocalized("Exclude aliases from synchronization");
    tips.extAttrs = QVLocalized("Exclude extended attributes from synchronization");
    tips.useExclude = QVLocalized("Use pattern to exclude files from synchronization");
    m_filters = new FilterControls(tips, page);
    connect(m_filters, &FilterControls::edited, this, [this] { edited(); });
    connect(m_filters, &FilterControls::useExcludeChanged, this,
            [this] { edited([this] { m_core->changeUseExcludePattern(); }); });
    // Not wrapped in edited() like the switch above: capturePattern() reads the form itself and
    // shows it again only when the core took a pattern.
    connect(m_filters, &FilterControls::captureClicked, this, [this] { capturePattern(); });

    auto* kinds = new QGroupBox(QVLocalized("Leave out"), page);
    auto* kindsColumn = new QVBoxLayout(kinds);
    for (QWidget* widget : m_filters->kindChecks())
        kindsColumn->addWidget(widget);
    auto* attrs = new QFormLayout;
    attrs->addRow(QVLocalized("Extended attributes:"), m_filters->extAttrsPopUp());
    kindsColumn->addLayout(attrs);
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

QWidget* SynchronPropertiesDialog::buildScheduleTab()
{
    auto* page = new QWidget;
    m_processOnMount = checkBox(QStringLiteral("processOnMount"), QVLocalized("Run when an external storage is mounted"),
                                page, QVLocalized("Run the scheduled task when an external storage is mounted"));
    connect(m_processOnMount, &QCheckBox::toggled, this, [this] { edited(); });
    auto* column = new QVBoxLayout(page);
    // The group comes from the base class, which also fills and reads it; the mount switch below
    // it is this class's own and needs its lines in showForm() and readForm().
    column->addWidget(scheduleControls());
    column->addWidget(m_processOnMount);
    column->addStretch(1);
    return page;
}

void SynchronPropertiesDialog::showForm()
{
    // The base call covers the name, colour and schedule. Its Filling object is gone once it
    // returns, so the check boxes below need blocking of their own.
    SynchronSheetDialog::showForm();
    const ISynchronPropertiesForm& f = m_core->form();
    const std::initializer_list<QObject*> controls{m_optionDelete, m_modDate, m_admin, m_processOnMount,
                                                   m_automount};
    // The blockers live until the method returns, past the last setChecked(). Without them a box
    // that changes state would call edited() while later controls still show old values. A new
    // check box connected to toggled belongs in the list above too.
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(controls.size());
    for (QObject* control : controls)
        blockers.emplace_back(control);
    m_optionDelete->setChecked(f.optionDelete);
    m_optionDelete->setEnabled(f.optionDeleteEnabled);
    m_modDate->setChecked(f.optionConsiderModDate);
    m_modDate->setEnabled(f.optionConsiderModDateEnabled);
    m_admin->setChecked(f.useAdminPrivileges);
    // There is no form flag for this box: it is enabled whenever the core has a project.
    m_admin->setEnabled(m_core->synchron() != nullptr);
    FilterControls::Look filters;
    filters.kindsEnabled = f.filtersEnabled;
    // Both flags must hold: with excludeExtAttrsEnabled true but filtersEnabled false, the pop-up
    // is disabled along with the kind check boxes.
    filters.extAttrsEnabled = f.excludeExtAttrsEnabled && f.filtersEnabled;
    filters.useExcludeEnabled = f.useExcludePatternEnabled;
    m_filters->showForm(f, filters);
    m_processOnMount->setChecked(f.processOnMount);
    m_processOnMount->setEnabled(f.processOnMountEnabled);
    m_automount->setChecked(f.checkAutomount);
    m_automount->setEnabled(f.automountEnabled);
    m_mount->setEnabled(f.mountButtonEnabled);
}

// The base accept() calls this override before clickOk(), so a control left out here would show
// its value but lose the user's change on OK. Only values are read back; the enabled flags in the
// form are left as the core set them.
void SynchronPropertiesDialog::readForm()
{
    SynchronSheetDialog::readForm();
    ISynchronPropertiesForm& f = m_core->form();
    f.optionDelete = m_optionDelete->isChecked();
    f.optionConsiderModDate = m_modDate->isChecked();
    f.useAdminPrivileges = m_admin->isChecked();
    m_filters->readForm(f);
    f.processOnMount = m_processOnMount->isChecked();
    f.checkAutomount = m_automount->isChecked();
}

QString SynchronPropertiesDialog::runCapturePanel(int* rule, bool* combine)
{
    // An empty std::function tests false, so the real panel opens over this sheet unless
    // setCapturePanel() was given a replacement.
    if (m_capturePanel)
        return m_capturePanel(rule, combine);
    return ICapturePatternController::runCapturePanel(this, QVLocalized("Capture exclude pattern"), rule, combine);
}

void SynchronPropertiesDialog::capturePattern()
{
    // The controls go into the form first, because showForm() at the end overwrites them from it
    // and would otherwise bring back older values. The rule starts as the core's and combine as
    // true; the panel gets pointers to both and may change them.
    readForm();
    int rule = m_core->captureRule();
    bool combine = true;
    const QString path = runCapturePanel(&rule, &combine);
    if (path.isEmpty())
        return;
    if (m_core->captureExcludePattern(path, rule, combine))
        showForm();
}
