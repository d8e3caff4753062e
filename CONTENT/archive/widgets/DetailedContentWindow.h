#pragma once
// The archive window's detail sheet over its core (IDetailedContentDrawerController): the whole
// catalogue of the current project with its inclusion boxes and a Close button. Window-modal over
// the main window.
//
// Object names: "DetailedContentWindow" (the sheet), "detailedContent" (its outline), "close".
#include <QDialog>

class IDetailedContentDrawerController;
class QTreeView;

class DetailedContentWindow : public QDialog {
    Q_OBJECT
public:
    DetailedContentWindow(IDetailedContentDrawerController* core, QWidget* parent = nullptr);

    // Opens the sheet over its parent window.
    void showWindowForParentWindow();
    QTreeView* outline() const { return m_outline; }

private:
    IDetailedContentDrawerController* m_core;
    QTreeView* m_outline = nullptr;
};
