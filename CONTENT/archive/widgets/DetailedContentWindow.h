#pragma once
// The archive window's detail sheet over its core (IDetailedContentDrawerController): the whole
// catalogue of the current project with its inclusion boxes and a Close button. Window-modal over
// the main window. Files dragged from the file manager onto its outline join the project.
//
// Object names: "DetailedContentWindow" (the sheet), "detailedContent" (its outline), "close".
#include "IDDOutlineView.h"
#include "QVOpenQuestions.h"

#include <QDialog>

#include <optional>

class IDetailedContentDrawerController;

class DetailedContentWindow : public QDialog, public IDDOutlineViewController {
    Q_OBJECT
public:
    DetailedContentWindow(IDetailedContentDrawerController* core, QWidget* parent = nullptr);

    // Opens the sheet over its parent window.
    void showWindowForParentWindow();
    IDDOutlineView* outline() const { return m_outline; }

    // IDDOutlineViewController: the outline's drops.
    void addFilesToContent(const QStringList& paths) override;
    // Templates belong to the main outline: the sheet takes file names only.
    void addTemplateToContent(const QString&, const QIcon&) override {}
    bool isBackupRunning() override { return false; }
    bool isDragAndDrop() override;
    void reloadViewData() override {}

private:
    IDetailedContentDrawerController* m_core;
    IDDOutlineView* m_outline = nullptr;
    // While it shows, a quit closes it before the lists are saved and the logs closed.
    std::optional<QVOpenQuestions::Open> m_open;
};
