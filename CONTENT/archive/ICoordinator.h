#pragma once
// The hub of the archive kit: which archive project is current (always the container's first
// selected project; no copy is kept) and moving that choice, naming new projects, choosing a
// destination, the big process button, and feeding the content outline with files and templates.
// The window parts reach the main window and the user through IArchiveWindowHost. Main thread.
#include <QColor>
#include <QString>
#include <QStringList>

class CBackup;
class CBackupContainer;
class IBackup;
class IBContentViewController;
class IBViewController;
class ILocation;

class ICoordinator {
public:
    explicit ICoordinator(CBackupContainer* container = nullptr);
    ~ICoordinator();
    ICoordinator(const ICoordinator&) = delete;
    ICoordinator& operator=(const ICoordinator&) = delete;

    // The last coordinator made (null once it is gone).
    static ICoordinator* shared();

    void setContentViewController(IBContentViewController* controller) { m_contentViewController = controller; }
    IBContentViewController* _contentViewController() const { return m_contentViewController; }
    void setViewController(IBViewController* controller) { m_viewController = controller; }
    IBViewController* viewController() const { return m_viewController; }

    // ---- Current project
    int backupCount() const;
    // -1 when none is current.
    int currentBackupIndex() const;
    CBackup* currentBackup() const;
    IBackup* currentRunner() const;
    bool setCurrentBackupIndex(int index);
    static constexpr int newBackupIndex() { return -1; }
    int nextBPLItemIndex(int index) const;
    int prevBPLItemIndex(int index) const;
    void nextBackup();
    void prevBackup();
    // The project named by "QVCurrentBackupName", else the first.
    void initFirstBackup();
    void actNewBackup();
    // Removes the current project from the main window and the container.
    void closeCurrentBackup();
    // Asks for the new project's name; a taken name gets a number. False when cancelled.
    bool renameBackupByUser(IBackup* runner);
    bool isUniqueName(const QString& name, const CBackup* exclude) const;
    // A folder or disk image chosen by the user becomes the location's path.
    bool chooseDestPathByUser(ILocation& location);
    // Invalid outside the list.
    QColor backupColorAt(int row) const;
    void setCurrentBackupColor(const QColor& color);

    // ---- Content outline
    void addFilesToContent(const QStringList& paths);
    void addTemplateToContent(const QString& templateName);
    void reloadViewData() { fullReloadBackupData(); }
    void fullReloadBackupData();
    void changedCurrentBackupContent();
    // Files may be dropped only while the current project is idle.
    bool isDragAndDrop() const { return !isBackupRunning(); }

    // ---- Runs and application
    bool isBackupRunning() const;
    // The process button's state: 0 no project, 1 ready, 2 running.
    int buttonState() const;
    void mainButtonClickedOn();
    void clickOnBB();
    void appClosing();

private:
    CBackupContainer& container() const;

    CBackupContainer* m_container;
    IBContentViewController* m_contentViewController = nullptr;
    IBViewController* m_viewController = nullptr;
};
