/*
 * Creates the filter controls for a dialog to lay out, and moves values between them and the
 * filter part of a form. showForm() writes the form into the controls without reporting an edit,
 * and readForm() takes the values back. User changes leave as signals: useExcludeChanged() for the
 * pattern switch, captureClicked() for the button and edited() for the rest. The widgets belong to
 * the parent passed in, as does this object.
 */
#include "FilterControls.h"

#include "FormControls.h"
#include "QVFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <vector>

using namespace formcontrols;

FilterControls::FilterControls(const ToolTips& toolTips, QWidget* parent)
    : QObject(parent)
{
    m_invisible = checkBox(QStringLiteral("excludeInvisible"), QVLocalized("Exclude hidden files"), parent,
                           toolTips.invisible);
    m_finderData = checkBox(QStringLiteral("excludeFinderData"), QVLocalized("Exclude file-manager auxiliary files"),
                            parent, toolTips.finderData);
    m_applications = checkBox(QStringLiteral("excludeApplications"), QVLocalized("Exclude applications"), parent,
                              toolTips.applications);
    m_aliases = checkBox(QStringLiteral("excludeAliases"), QVLocalized("Exclude symbolic links"), parent,
                         toolTips.aliases);
    for (QCheckBox* box : {m_invisible, m_finderData, m_applications, m_aliases})
        connect(box, &QCheckBox::toggled, this, &FilterControls::edited);
    // The numbers are the tags stored in the form, not positions, so the entries can be reordered
    // without changing what a form means.
    m_extAttrs = popUp(QStringLiteral("excludeExtAttrs"), parent,
                       {{QVLocalized("As the file systems allow"), 0},
                        {QVLocalized("Never copy"), 1},
                        {QVLocalized("Always copy"), 2}});
    if (!toolTips.extAttrs.isEmpty())
        m_extAttrs->setToolTip(toolTips.extAttrs);
    // activated comes from the user's choice alone, not from setCurrentIndex(), so showForm() need
    // not block this control.
    connect(m_extAttrs, &QComboBox::activated, this, &FilterControls::edited);

    m_useExclude = checkBox(QStringLiteral("useExcludePattern"), QVLocalized("Exclude by pattern:"), parent,
                            toolTips.useExclude);
    // Not joined to edited(), so a dialog must connect to this signal as well to learn of every
    // change.
    connect(m_useExclude, &QCheckBox::toggled, this, &FilterControls::useExcludeChanged);
    m_exclude = new QLineEdit(parent);
    m_exclude->setObjectName(QStringLiteral("exludePattern"));
    m_exclude->setToolTip(QVLocalized("Enter exclusion pattern"));
    m_exclude->setPlaceholderText(QStringLiteral("*.tmp|*.bak"));
    // textEdited, unlike textChanged, stays silent on setText(), so showing a form does not look
    // like typing.
    connect(m_exclude, &QLineEdit::textEdited, this, &FilterControls::edited);
    m_capture = new QPushButton(QVLocalized("Capture..."), parent);
    m_capture->setObjectName(QStringLiteral("capturePattern"));
    m_capture->setToolTip(QVLocalized("Capture exclusion pattern through the extended file dialog"));
    connect(m_capture, &QPushButton::clicked, this, &FilterControls::captureClicked);
}

QList<QWidget*> FilterControls::kindChecks() const
{
    return {m_invisible, m_finderData, m_applications, m_aliases};
}

void FilterControls::showForm(const FilterPropertiesForm& f, const Look& look)
{
    // toggled also fires when setChecked() changes a box from code. Without the blockers, filling
    // in the form would report edits halfway through, when some controls still hold old values.
    // They are released when the method returns.
    std::vector<QSignalBlocker> blockers;
    for (QObject* control : std::initializer_list<QObject*>{m_invisible, m_finderData, m_applications, m_aliases,
                                                            m_useExclude})
        blockers.emplace_back(control);
    m_invisible->setChecked(f.excludeInvisible);
    m_finderData->setChecked(f.excludeFinderData);
    m_applications->setChecked(f.excludeApplications);
    m_aliases->setChecked(f.excludeAliases);
    for (QWidget* widget : kindChecks())
        widget->setEnabled(look.kindsEnabled);
    // A tag that no item has selects the first one: 7 would show "As the file systems allow", and
    // readForm() would then return 0.
    selectTag(m_extAttrs, f.excludeExtAttrs);
    m_extAttrs->setEnabled(look.extAttrsEnabled);
    m_useExclude->setChecked(f.useExcludePattern);
    m_useExclude->setEnabled(look.useExcludeEnabled);
    // setText() moves the cursor to the end and clears the undo history, so an unchanged text is
    // left alone; a form shown again during typing does not disturb the field.
    if (m_exclude->text() != f.excludePattern)
        m_exclude->setText(f.excludePattern);
    m_exclude->setEnabled(f.excludePatternEnabled);
    m_capture->setEnabled(f.excludePatternEnabled);
}

// Reads disabled controls as well, so a pattern survives while its switch is off. The form's
// excludePatternEnabled is not written, as the controls only show it.
void FilterControls::readForm(FilterPropertiesForm& f) const
{
    f.excludeInvisible = m_invisible->isChecked();
    f.excludeFinderData = m_finderData->isChecked();
    f.excludeApplications = m_applications->isChecked();
    f.excludeAliases = m_aliases->isChecked();
    f.excludeExtAttrs = selectedTag(m_extAttrs);
    f.useExcludePattern = m_useExclude->isChecked();
    f.excludePattern = m_exclude->text();
}
