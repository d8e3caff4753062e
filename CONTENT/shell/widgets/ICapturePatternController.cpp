/*
 * Serves one shared set of extra controls to open panels that come and go. runCapturePanel builds
 * the controls if needed, puts them under a fresh panel, resets the rule and the combine box, runs
 * the panel and reads the choices back. The controls are taken off the panel again before it is
 * destroyed, while the hidden-files choice stays in the controller for the next panel.
 */
#include "ICapturePatternController.h"

#include "IOpenPanel.h"
#include "QVFormat.h"
#include "QVOpenQuestions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

ICapturePatternController* g_capture = nullptr;

} // namespace

ICapturePatternController* ICapturePatternController::sharedCapturePatternController()
{
    if (!g_capture) {
        g_capture = new ICapturePatternController;
        // With the application as its parent, the controller is deleted along with it.
        g_capture->setParent(QCoreApplication::instance());
    }
    return g_capture;
}

void ICapturePatternController::loadAccessoryView()
{
    // The pointer empties itself when the view is destroyed, so a lost view is built again here.
    if (accessoryView2)
        return;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("CapturePatternAccessoryView"));
    auto* column = new QVBoxLayout(view);
    auto* rules = new QHBoxLayout;
    makePatternRules = new QButtonGroup(view);
    const char* titles[] = {"All files with this extension", "All files with this name", "This file only"};
    for (int tag = 0; tag < 3; ++tag) {
        auto* cell = new QRadioButton(tr(titles[tag]), view);
        // The id given here is the rule number that checkedId and button(rule) work with.
        makePatternRules->addButton(cell, tag);
        rules->addWidget(cell);
    }
    makePatternRules->button(0)->setChecked(true);
    column->addLayout(rules);
    combinePatternWithPrev = new QCheckBox(tr("Combine with the previous patterns"), view);
    combinePatternWithPrev->setChecked(true);
    chkShowHiddens = new QCheckBox(tr("Show hidden files"), view);
    column->addWidget(combinePatternWithPrev);
    column->addWidget(chkShowHiddens);
    // clicked comes from the user's click and not from setChecked, so setPanel can set the box
    // without calling back here.
    connect(chkShowHiddens, &QCheckBox::clicked, this, &ICapturePatternController::changeCheckShowHiddens);
    accessoryView2 = view;
}

void ICapturePatternController::setPanel(QFileDialog* openPanel)
{
    panel = openPanel;
    // Sets or clears the hidden bit alone and leaves the panel's other filter bits as they were.
    if (panel)
        panel->setFilter(showHiddens ? (panel->filter() | QDir::Hidden) : (panel->filter() & ~QDir::Hidden));
    if (chkShowHiddens)
        chkShowHiddens->setChecked(showHiddens);
}

void ICapturePatternController::changeCheckShowHiddens()
{
    showHiddens = chkShowHiddens && chkShowHiddens->isChecked();
    setPanel(panel);
}

int ICapturePatternController::getPatternRule() const
{
    if (!makePatternRules)
        return 0;
    // checkedId is -1 when no button is checked; that reads as rule 0.
    const int id = makePatternRules->checkedId();
    return id < 0 ? 0 : id;
}

void ICapturePatternController::setPatternRule(int rule)
{
    // A rule outside 0 to 2 has no button and leaves the selection unchanged.
    if (makePatternRules && makePatternRules->button(rule))
        makePatternRules->button(rule)->setChecked(true);
}

bool ICapturePatternController::isCombPatWithPrev() const
{
    return combinePatternWithPrev ? combinePatternWithPrev->isChecked() : true;
}

void ICapturePatternController::setCombPatWithPrev(bool on)
{
    if (combinePatternWithPrev)
        combinePatternWithPrev->setChecked(on);
}

QString ICapturePatternController::runCapturePanel(QWidget* parent, const QString& title, int* rule, bool* combine)
{
    ICapturePatternController* capture = sharedCapturePatternController();
    capture->loadAccessoryView();
    IOpenPanel panel(parent);
    panel.setWindowTitle(title.isEmpty() ? QVLocalized("Capture pattern") : title);
    panel.setLabelText(QFileDialog::Accept, QVLocalized("Capture"));
    panel.setChoosable(true, true, false);
    panel.setAccessoryView(capture->getAccessoryView());
    capture->setPanel(&panel);
    // The shared controls still hold the last panel's answers, so both are set before the panel
    // shows.
    capture->setPatternRule(*rule);
    capture->setCombPatWithPrev(true);
    // A closing program has nobody to choose; a quit answers the open panel Cancel.
    bool chosen = false;
    if (!QVOpenQuestions::isClosing()) {
        const QVOpenQuestions::Open open([&panel] { panel.reject(); });
        chosen = panel.exec() == QDialog::Accepted;
    }
    // The accessory view belongs to the shared controller, not to this panel.
    if (QWidget* view = capture->getAccessoryView())
        view->setParent(nullptr);
    capture->setPanel(nullptr);
    // On a cancel rule and combine are not written, so the caller's values survive.
    if (!chosen || panel.chosenPaths().isEmpty())
        return QString();
    *rule = capture->getPatternRule();
    *combine = capture->isCombPatWithPrev();
    return panel.chosenPaths().first();
}
