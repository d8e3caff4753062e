#pragma once
// One of the main window's three tab areas (project lists, contents, statuses): a page per function
// kit, named "backup3", "backup", "clone" and "synchron", one page on display, no tab bar (the
// function selector chooses).
#include <QHash>
#include <QStackedWidget>
#include <QString>
#include <QStringList>

class KitTabView : public QStackedWidget {
    Q_OBJECT
public:
    // The tab identifiers in kit order (kit 1 first).
    static QStringList kitIdentifiers();

    explicit KitTabView(const QString& name, QWidget* parent = nullptr);

    // The page of a tab; null for an unknown identifier.
    QWidget* tabView(const QString& identifier) const { return m_pages.value(identifier); }
    QString selectedIdentifier() const;
    void selectTabViewItemWithIdentifier(const QString& identifier);
    // Makes the view the tab's page (the empty page it replaces is deleted).
    void setTabView(const QString& identifier, QWidget* view);
    // Adds the view inside the tab's page, filling it.
    void addSubviewToTab(const QString& identifier, QWidget* view);
    // The tab still shows the empty page it was made with.
    bool isEmptyTab(const QString& identifier) const;

private:
    QHash<QString, QWidget*> m_pages;
};
