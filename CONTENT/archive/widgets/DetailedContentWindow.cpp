#include "DetailedContentWindow.h"

#include "ArchiveContentModel.h"
#include "IBContentViewController.h"
#include "IDetailedContentDrawerController.h"

#include "QVFormat.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

DetailedContentWindow::DetailedContentWindow(IDetailedContentDrawerController* core, QWidget* parent)
    : QDialog(parent), m_core(core)
{
    setObjectName(QStringLiteral("DetailedContentWindow"));
    setWindowTitle(QVLocalized("Project Content"));
    setWindowModality(Qt::WindowModal);
    resize(640, 420);
    IBContentViewController* content = core->contentController();
    m_outline = new IDDOutlineView(this);
    m_outline->setObjectName(QStringLiteral("detailedContent"));
    // Every row is one line high: a branch of many rows opens without measuring each.
    m_outline->setUniformRowHeights(true);
    auto* model = new ArchiveContentModel(content, false, this);
    m_outline->setModel(model);
    m_outline->setController(this);
    connect(m_outline->header(), &QHeaderView::sectionClicked, this, [content](int section) {
        if (section == 0)
            content->toggleAllChecks();
    });
    connect(m_outline, &QTreeView::expanded, this, [content] { content->itemDidExpand(); });
    connect(m_outline, &QTreeView::collapsed, this,
            [content, model](const QModelIndex& index) { content->itemDidCollapse(model->nodeAt(index)); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Escape and the window's close box end the sheet the same way as its button.
    connect(this, &QDialog::finished, this, [this] {
        m_open.reset();
        m_core->closeButton();
    });
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_outline, 1);
    column->addWidget(buttons);
}

void DetailedContentWindow::showWindowForParentWindow()
{
    // Nothing to show once the program closes; a quit closes the open sheet as its Close button would.
    if (QVOpenQuestions::isClosing())
        return;
    m_core->showWindowForParentWindow();
    m_open.emplace([this] { reject(); });
    open();
}

void DetailedContentWindow::addFilesToContent(const QStringList& paths) { m_core->dropFiles(paths); }

bool DetailedContentWindow::isDragAndDrop() { return m_core->acceptsFileDrop(); }
