// The windows that show a tree, on generated trees of many small files: 100 files to a folder (100
// folders to a group), plus one folder that holds many files at once. Each window's headless core and
// its item model, wired to a tree view as the window wires them, over what the program's own runs
// made of the tree (a backup version, an archive with its catalogue, a synchronisation analysis):
// the window opens, every row is expanded as the "*" key expands it, every row is read as a view
// reads it to draw it, and the window opens again (showing again what was expanded). A
// QStandardItemModel with the same rows, expanded and read the same way in the same run, is the
// floor. Every timed run is checked: the rows read equal the tree's entries.
//
// Each window is shown, and opened as a person opens it: every top row is clicked and "*" pressed on
// it, the window drawing between the presses. The source tree opens again as the program becoming
// active brings it up to date with the disk.
//
// Printed per window and size: the times, the resident memory the rows hold, the process's peak;
// then `growth <window> <from>-<to>: <x>` (opening, the big folder, "*" on every top row and reading
// every row, per 10x the files: from 100,000 to 500,000 the ratio to the power 1 / log10(5)),
// `growth reopen <window> <from>-<to>: <x>` (the same of the reopening) and
// `floor ratio <window> <size>: <x>` (the big folder, the presses and the reading against the floor).
//
// Environment: MV_BENCH_SIZES (default "10000,100000,500000"), MV_BENCH_BIG_FOLDER (default 50000:
// the files of the one big folder; at most half the tree), MV_BENCH_WINDOWS (names to run, comma
// separated; default all), MV_BENCH_REPEATS (default 3) and MV_BENCH_REPEAT_UP_TO (default 100000):
// how often the smaller sizes are run, the median counting.
#include "ArchiveContentModel.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IB3RestoreContentModel.h"
#include "IBContentViewController.h"
#include "IBackup.h"
#include "IB3RestoreController.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3FileTreeModel.h"
#include "IBackup3Processor.h"
#include "IAnalyzeController.h"
#include "IAnalyzeProcController.h"
#include "CloneFileTreeModel.h"
#include "ICloneFileTree.h"
#include "IQVSyncAnalyzeView.h"
#include "ISynchron.h"
#include "ProcessCardFlag.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "Backup3FilesView.h"
#include "Backup3RestoreSheet.h"
#include "QVTreeView.h"

#include "platform/Bundle.h"
#include "platform/Ext4Image.h"
#include "platform/ImageMount.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include <cstring>

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_TreeWindows";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = qobject_cast<QApplication*>(QCoreApplication::instance())
        ? qobject_cast<QApplication*>(QCoreApplication::instance())
        : new QApplication(argc, argv);
    return *instance;
}

QList<int> sizesToRun()
{
    QList<int> sizes;
    const QString setting = qEnvironmentVariable("MV_BENCH_SIZES", QStringLiteral("10000,100000,500000"));
    for (const QString& part : setting.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int n = part.trimmed().toInt(); n > 0)
            sizes << n;
    return sizes;
}

// Each size up to MV_BENCH_REPEAT_UP_TO (default 100000) is run MV_BENCH_REPEATS times (default 3),
// each time with a new version, archive and analysis; the run of the median time counts.
int repeats()
{
    const int n = qEnvironmentVariableIntValue("MV_BENCH_REPEATS");
    return n > 0 ? n : 3;
}

int repeatsUpTo()
{
    const int n = qEnvironmentVariableIntValue("MV_BENCH_REPEAT_UP_TO");
    return n > 0 ? n : 100000;
}

bool windowWanted(const QString& name)
{
    const QString setting = qEnvironmentVariable("MV_BENCH_WINDOWS");
    return setting.isEmpty() || setting.split(QLatin1Char(',')).contains(name);
}

// The heap's bytes in use now (what rows hold, without what freed memory leaves resident).
qint64 residentBytes()
{
    return qint64(mallinfo2().uordblks);
}

qint64 peakBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// The generated tree: files in folders of 100 (groups of 100 folders), and the big folder.
struct Tree {
    QString root;
    qint64 files = 0;
    qint64 folders = 0; // below the root
    qint64 entries() const { return files + folders; }
};

bool generateTree(const QString& root, int files, int bigFolder, Tree* tree)
{
    tree->root = root;
    const int big = qMin(bigFolder, files / 2);
    const int rest = files - big;
    if (!QDir().mkpath(root + QStringLiteral("/big")))
        return false;
    tree->folders = 1;
    const QByteArray bytes("x");
    auto write = [&](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        ++tree->files;
        return true;
    };
    for (int i = 0; i < big; ++i)
        if (!write(root + QStringLiteral("/big/f%1").arg(i, 5, 10, QLatin1Char('0'))))
            return false;
    for (int i = 0; i < rest; ++i) {
        const int folder = i / 100;
        const QString group = root + QStringLiteral("/g%1").arg(folder / 100, 3, 10, QLatin1Char('0'));
        const QString dir = group + QStringLiteral("/d%1").arg(folder % 100, 2, 10, QLatin1Char('0'));
        if (i % 100 == 0) {
            if (folder % 100 == 0)
                ++tree->folders;
            if (!QDir().mkpath(dir))
                return false;
            ++tree->folders;
        }
        if (!write(dir + QStringLiteral("/f%1").arg(i % 100, 2, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

// The time it takes to read a folder: its entries and a status call for each.
double plainReadSeconds(const QString& folder, qint64* entries)
{
    QElapsedTimer timer;
    timer.start();
    *entries = 0;
    const QByteArray path = QFile::encodeName(folder);
    if (DIR* dir = ::opendir(path.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            struct stat status {};
            if (::stat((path + '/' + entry->d_name).constData(), &status) == 0)
                ++*entries;
        }
        ::closedir(dir);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// What a view reads of a row to draw it, for every column.
constexpr int kRoles[] = {Qt::DisplayRole,    Qt::DecorationRole, Qt::CheckStateRole, Qt::ForegroundRole,
                          Qt::BackgroundRole, Qt::FontRole,       Qt::TextAlignmentRole};

// Reads every row the view shows (expanded ones with their children); the number of rows read.
qint64 readRows(QTreeView* view, const QModelIndex& parent, qint64* touched)
{
    QAbstractItemModel* model = view->model();
    qint64 rows = 0;
    const int count = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex first = model->index(row, 0, parent);
        for (int column = 0; column < columns; ++column) {
            const QModelIndex cell = column == 0 ? first : model->index(row, column, parent);
            for (const int role : kRoles)
                *touched += model->data(cell, role).isValid() ? 1 : 0;
        }
        ++rows;
        if (view->isExpanded(first))
            rows += readRows(view, first, touched);
    }
    return rows;
}

// The window draws what changed, as it does before the person's next key.
void drawNow(QTreeView* view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// Opens everything as a person does: every top-level row in turn is clicked (it becomes the current
// row) and "*" pressed on it; the window draws between the presses.
void pressStarOnEveryTopRow(QTreeView* view)
{
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex top = model->index(row, 0);
        view->selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
        QApplication::sendEvent(view, &press);
        QApplication::sendEvent(view, &release);
        drawNow(view);
    }
}

// The window of a view shown on the screen, at a size a person gives it.
void showWindowOf(QTreeView* view)
{
    QWidget* window = view->window();
    if (window->width() < 800 || window->height() < 600)
        window->resize(qMax(window->width(), 800), qMax(window->height(), 600));
    window->show();
    drawNow(view);
}

// The rows the window shows, as plain texts of its columns (read untimed), for the floor.
struct PlainRow {
    QStringList texts;
    std::vector<PlainRow> children;
    bool expanded = false;
};

void plainRows(QAbstractItemModel* from, const QModelIndex& parent, QTreeView* view, std::vector<PlainRow>* into)
{
    const int count = from->rowCount(parent);
    const int columns = from->columnCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex first = from->index(row, 0, parent);
        PlainRow plain;
        for (int column = 0; column < columns; ++column)
            plain.texts << from->data(from->index(row, column, parent)).toString();
        plain.expanded = view->isExpanded(first);
        if (plain.expanded)
            plainRows(from, first, view, &plain.children);
        into->push_back(std::move(plain));
    }
}

// The same rows in a QStandardItemModel: texts, a check box and an icon, as the windows show them.
void buildRows(const std::vector<PlainRow>& rows, QStandardItem* into, const QIcon& icon)
{
    for (const PlainRow& row : rows) {
        QList<QStandardItem*> cells;
        for (const QString& text : row.texts)
            cells << new QStandardItem(text);
        cells.first()->setCheckState(Qt::Checked);
        cells.value(1, cells.first())->setIcon(icon);
        into->appendRow(cells);
        if (row.expanded)
            buildRows(row.children, cells.first(), icon);
    }
}

struct Timing {
    double open = 0;
    double expand = 0;
    double read = 0;
    double reopen = 0;
    double floorExpand = 0;
    double floorRead = 0;
    double bigFolder = 0;
    qint64 bigRows = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
    qint64 peak = 0;
    double work() const { return bigFolder + expand + read; }
    double floor() const { return floorExpand + floorRead; }
};

double secondsOf(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e9;
}

// One window over one tree: how to open it, its view, and how to open it again.
struct Window {
    QString name;
    std::function<QTreeView*(QString* why)> open;    // opens; the view that shows it
    std::function<bool(QString* why)> reopen;        // closes and opens again
    std::function<void()> close;                     // lets everything go
    std::function<bool(QString* why)> prepare;       // after the opening, untimed (a run the window shows)
    qint64 expectedRows = 0;
};

bool measure(Window& window, Timing* timing, QString* why)
{
    const qint64 before = residentBytes();
    QTreeView* view = nullptr;
    timing->open = secondsOf([&] {
        view = window.open(why);
        if (view)
            showWindowOf(view);
    });
    if (!view)
        return false;
    if (window.prepare && !window.prepare(why))
        return false;
    // The big folder alone first: what opening one folder of many entries costs. It lies at the top or
    // below one of the first top rows.
    {
        QAbstractItemModel* model = view->model();
        QModelIndex big;
        QList<QModelIndex> parents{QModelIndex()};
        for (int row = 0; row < model->rowCount() && row < 4; ++row)
            parents << model->index(row, 0);
        for (const QModelIndex& parent : std::as_const(parents)) {
            if (parent.isValid())
                view->expand(parent);
            for (int row = 0; row < model->rowCount(parent) && !big.isValid(); ++row)
                for (int column = 0; column < model->columnCount(parent); ++column)
                    if (model->data(model->index(row, column, parent)).toString() == QLatin1String("big")) {
                        big = model->index(row, 0, parent);
                        break;
                    }
            if (big.isValid())
                break;
        }
        if (big.isValid())
            timing->bigFolder = secondsOf([&] {
                view->expand(big);
                timing->bigRows = model->rowCount(big);
                drawNow(view);
            });
    }
    timing->expand = secondsOf([&] { pressStarOnEveryTopRow(view); });
    qint64 touched = 0;
    timing->read = secondsOf([&] { timing->rows = readRows(view, QModelIndex(), &touched); });
    timing->bytes = residentBytes() - before;
    if (timing->rows != window.expectedRows) {
        *why = QStringLiteral("%1 read %2 rows, the tree has %3").arg(window.name).arg(timing->rows).arg(window.expectedRows);
        return false;
    }

    // The floor: the same rows made in a QStandardItemModel, expanded and read the same way (what the
    // window's expansion does beside reading the disk: making the rows).
    {
        std::vector<PlainRow> plain;
        plainRows(view->model(), QModelIndex(), view, &plain);
        QStandardItemModel floorModel;
        // The program's tree view (its "*" costs what it opens), shown and opened the same way.
        QVTreeView floorView;
        floorView.setUniformRowHeights(true);
        const QIcon icon = view->style()->standardIcon(QStyle::SP_FileIcon);
        timing->floorExpand = secondsOf([&] {
            floorModel.setColumnCount(view->model()->columnCount());
            buildRows(plain, floorModel.invisibleRootItem(), icon);
            floorView.setModel(&floorModel);
            showWindowOf(&floorView);
            pressStarOnEveryTopRow(&floorView);
        });
        qint64 floorTouched = 0;
        qint64 floorRows = 0;
        timing->floorRead = secondsOf([&] { floorRows = readRows(&floorView, QModelIndex(), &floorTouched); });
        if (floorRows != timing->rows) {
            *why = QStringLiteral("the floor of %1 read %2 rows of %3").arg(window.name).arg(floorRows).arg(timing->rows);
            return false;
        }
        floorView.setModel(nullptr);
    }

    bool reopened = false;
    timing->reopen = secondsOf([&] {
        reopened = window.reopen(why);
        if (reopened)
            drawNow(view);
    });
    if (!reopened)
        return false;
    touched = 0;
    const qint64 again = readRows(view, QModelIndex(), &touched);
    if (again != window.expectedRows) {
        *why = QStringLiteral("%1 shows %2 rows again, the tree has %3").arg(window.name).arg(again).arg(window.expectedRows);
        return false;
    }
    timing->peak = peakBytes();
    window.close();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The backup kit: a project whose source is the tree, backed up once by the run engine (rsync).

struct BackupKit {
    IBackup3Container list;
    IBackup3Processor engine;
    std::unique_ptr<IBackup3Controller> pane;
    IBackup3* project = nullptr;

    bool setUp(const Tree& tree, const QString& destination, QString* why)
    {
        engine.setContainer(&list);
        list.setRunEngine(&engine);
        pane = std::make_unique<IBackup3Controller>(&list);
        project = list.createNewBackup3(QStringLiteral("Trees"));
        project->setUseAdminPrivileges(false);
        list.setCurrentBackup3ByIndex(list.indexOfBackup3(project));
        ILocationPtr to = ILocation::create();
        if (!to->setupWithPath(destination)) {
            *why = QStringLiteral("no location for the destination");
            return false;
        }
        pane->addFilesToContent({tree.root});
        project->setDestLocation(to);
        QEventLoop loop;
        qint64 result = -1;
        QObject::connect(&engine, &IBackup3Processor::runFinished, &loop, [&](qint64 r) {
            result = r;
            loop.quit();
        });
        if (engine.startProcessForBackup3(project, true) && result < 0)
            loop.exec();
        if (result != IBackup3Processor::ResultSuccess) {
            *why = QStringLiteral("the backup run ended with %1: %2").arg(result).arg(project->lastStatusString());
            return false;
        }
        return true;
    }
};

Window sourceTreeWindow(BackupKit& kit, const Tree& tree)
{
    struct State {
        std::unique_ptr<IBackup3FileTreeModel> model;
        std::unique_ptr<Backup3FilesView> view;
    };
    auto state = std::make_shared<State>();
    Window window;
    window.name = QStringLiteral("backup-source-tree");
    window.expectedRows = tree.entries() + 1;
    IBackup3Controller* pane = kit.pane.get();
    window.open = [state, pane](QString*) -> QTreeView* {
        state->model = std::make_unique<IBackup3FileTreeModel>(pane);
        state->view = std::make_unique<Backup3FilesView>();
        state->view->setTreeModel(state->model.get());
        // As the pane's window: expansions reach the core, reloads go round the model.
        QObject::connect(state->view.get(), &QTreeView::expanded, state->view.get(),
                         [state, pane](const QModelIndex& index) {
                             pane->outlineViewItemDidExpand(state->model->itemForIndex(index));
                         });
        state->model->willReload();
        pane->reloadFileList();
        state->model->reloaded();
        state->view->expandMarkedItems();
        return state->view.get();
    };
    // As the program becomes active again: the folders shown are read again off the main thread and
    // what changed is brought up to date in place (here nothing did); timed until it has ended.
    window.reopen = [state, pane](QString* why) {
        QEventLoop loop;
        bool ended = false;
        const QMetaObject::Connection done =
            QObject::connect(pane, &IBackup3Controller::fileListRefreshedFromDisk, &loop, [&] {
                ended = true;
                loop.quit();
            });
        pane->refreshFileListFromDisk();
        if (!ended)
            loop.exec();
        QObject::disconnect(done);
        if (!state->view->isExpanded(state->model->index(0, 0))) {
            *why = QStringLiteral("the source tree's top row is no longer open");
            return false;
        }
        return true;
    };
    window.close = [state] {
        state->view.reset();
        state->model.reset();
    };
    return window;
}

Window versionBrowserWindow(BackupKit& kit, const Tree& tree)
{
    struct State {
        std::unique_ptr<Backup3RestoreSheet> sheet;
    };
    auto state = std::make_shared<State>();
    Window window;
    window.name = QStringLiteral("backup-version-browser");
    window.expectedRows = tree.entries() + 1;
    IB3RestoreController* core = kit.pane->restoreController();
    IBackup3* project = kit.project;
    auto openSheet = [state, core, project](QString* why) -> QTreeView* {
        if (!core->showRestoreDetailsScheetForBackup(project)) {
            *why = QStringLiteral("the restore sheet did not open");
            return nullptr;
        }
        if (!state->sheet)
            state->sheet = std::make_unique<Backup3RestoreSheet>(core);
        state->sheet->openForCore();
        return state->sheet->findChild<QTreeView*>(QStringLiteral("restoreContentView"));
    };
    window.open = openSheet;
    window.reopen = [state, core, openSheet](QString* why) {
        state->sheet->hide();
        core->restoreButton(IB3RestoreController::kButtonCancel);
        return openSheet(why) != nullptr;
    };
    window.close = [state, core] {
        core->restoreButton(IB3RestoreController::kButtonCancel);
        state->sheet.reset();
    };
    return window;
}

// ---------------------------------------------------------------------------------------------
// The archive kit: a project whose item is the tree, archived once by the build (tar, compressed),
// its catalogue saved.

struct ArchiveKit {
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    CBackup* project = nullptr;

    bool setUp(const Tree& tree, const QString& destination, QString* why)
    {
        CBackupContainer::checkCreateAppSupportPath();
        project = container.addNewBackup(QStringLiteral("Trees"));
        project->setUseAdminRights(false);
        ILocationPtr place = ILocation::create();
        if (!place->setupWithPath(destination)) {
            *why = QStringLiteral("no location for the archive folder");
            return false;
        }
        project->setLocation(place.get(), true);
        project->setBackupMethod(bmFull);
        project->setUseCompression(true);
        project->addItemFromDisk(tree.root);
        project->setSelection(true);
        container.buildSelectedBackups(nullptr);
        while (container.isQueueNotEmpty() || CBackup::m_nTarRunning > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        project->setSelection(false);
        if (project->lastBuildFailed() || project->archives().size() != 1) {
            *why = QStringLiteral("the archive build failed");
            return false;
        }
        container.makeSingleSelection(project);
        return true;
    }
    ~ArchiveKit()
    {
        while (container.backupCount() > 0)
            container.removeBackupAt(0);
    }
    IBackup* runner() const { return dynamic_cast<IBackup*>(&project->runner()); }
};

// An archive's outline as its windows make it: the content core (for the restore sheet or the detail
// outline), its model and a tree view over it; drop() ends the view first, the core last.
struct ArchiveOutline {
    std::unique_ptr<IBContentViewController> content;
    std::unique_ptr<ArchiveContentModel> model;
    std::unique_ptr<QVTreeView> view;

    void make(bool forRestore, ArchiveKit& kit)
    {
        content = std::make_unique<IBContentViewController>(forRestore, &kit.container);
        model = std::make_unique<ArchiveContentModel>(content.get(), false);
        view = std::make_unique<QVTreeView>();
        view->setUniformRowHeights(true);
        view->setModel(model.get());
    }
    void drop()
    {
        view.reset();
        model.reset();
        content.reset();
    }
};

// The detail sheet's outline: the content controller's whole tree (the main outline shows its top
// rows only).
Window archiveOutlineWindow(ArchiveKit& kit, const Tree& tree)
{
    auto state = std::make_shared<ArchiveOutline>();
    Window window;
    window.name = QStringLiteral("archive-content-outline");
    window.expectedRows = tree.entries() + 1;
    window.open = [state, &kit](QString*) -> QTreeView* {
        state->make(false, kit);
        IBContentViewController* content = state->content.get();
        ArchiveContentModel* model = state->model.get();
        QObject::connect(state->view.get(), &QTreeView::collapsed, state->view.get(),
                         [content, model](const QModelIndex& index) { content->itemDidCollapse(model->nodeAt(index)); });
        content->fullReloadContentData(kit.runner());
        return state->view.get();
    };
    window.reopen = [state, &kit](QString*) {
        state->content->fullReloadContentData(kit.runner());
        // A reload closes the outline's rows: the user opens them again.
        pressStarOnEveryTopRow(state->view.get());
        return true;
    };
    window.close = [state] { state->drop(); };
    return window;
}

Window archiveRestoreWindow(ArchiveKit& kit, const Tree& tree)
{
    auto state = std::make_shared<ArchiveOutline>();
    Window window;
    window.name = QStringLiteral("archive-restore-sheet");
    window.expectedRows = tree.entries() + 1;
    window.open = [state, &kit](QString* why) -> QTreeView* {
        state->make(true, kit);
        if (!state->content->showRestoreDetailsScheetForBackup(kit.project)) {
            *why = QStringLiteral("the archive restore sheet did not open");
            return nullptr;
        }
        return state->view.get();
    };
    window.reopen = [state, &kit](QString* why) {
        if (!state->content->showRestoreDetailsScheetForBackup(kit.project)) {
            *why = QStringLiteral("the archive restore sheet did not open again");
            return false;
        }
        // The sheet shows the whole tree as the user left it: what was open opens again.
        pressStarOnEveryTopRow(state->view.get());
        return true;
    };
    window.close = [state] { state->drop(); };
    return window;
}

// ---------------------------------------------------------------------------------------------
// The synchronisation analysis window: a one-way project from the tree into an empty folder, its tree
// made from the folders as the window shows it (its speed is measured against the interface as it is).

Window syncAnalysisWindow(const Tree& tree, const QString& emptyFolder)
{
    struct State {
        std::unique_ptr<ISynchron> project;
        std::unique_ptr<IQVSyncAnalyzeView> view;
        std::unique_ptr<IAnalyzeProcController> run;
    };
    auto state = std::make_shared<State>();
    Window window;
    window.name = QStringLiteral("sync-analysis-window");
    window.expectedRows = tree.entries();
    const QString root = tree.root;
    auto show = [state, root, emptyFolder](QString* why) -> QTreeView* {
        state->project = std::make_unique<ISynchron>();
        state->project->setName(QStringLiteral("Trees"));
        ILocationPtr first = ILocation::create();
        ILocationPtr second = ILocation::create();
        if (!first->setupWithPath(root) || !second->setupWithPath(emptyFolder)) {
            *why = QStringLiteral("no locations for the synchronisation");
            return nullptr;
        }
        state->project->setFirstLocation(first);
        state->project->setSecondLocation(second);
        state->project->card()->add(readyLoadContent);
        if (!state->view) {
            state->view = std::make_unique<IQVSyncAnalyzeView>();
            // As the synchronisation pane installs it: the analysis runs through the run tool.
            state->run = std::make_unique<IAnalyzeProcController>(state->view->controller());
            state->view->controller()->setRunControl(state->run.get());
        }
        state->view->controller()->setSynchron(state->project.get());
        return state->view.get();
    };
    window.open = show;
    // The analysis the window shows, run for real (rsync), before the rows are opened.
    window.prepare = [state](QString* why) {
        QEventLoop loop;
        bool ended = false;
        quint64 status = 0;
        QObject::connect(state->run.get(), &IAnalyzeProcController::analyzeFinished, &loop, [&](quint64 s) {
            ended = true;
            status = s;
            loop.quit();
        });
        if (!state->view->controller()->analyzeCurrentSync()) {
            *why = QStringLiteral("the analysis did not start");
            return false;
        }
        if (!ended)
            loop.exec();
        std::fprintf(stderr, "analysis ended with %llu\n", static_cast<unsigned long long>(status));
        return true;
    };
    window.reopen = [state, show](QString* why) {
        state->view->controller()->setSynchron(nullptr);
        if (!show(why))
            return false;
        pressStarOnEveryTopRow(state->view.get());
        return true;
    };
    window.close = [state] {
        state->view->controller()->setRunControl(nullptr);
        state->run.reset();
        state->view.reset();
        state->project.reset();
    };
    return window;
}

// ---------------------------------------------------------------------------------------------
// The clone file tree: a clone project whose source is the volume that holds the tree (the tree shows
// the source volume from its root: the tree's folder and the volume's own lost+found beside it).

Window cloneTreeWindow(const Tree& tree, const QString& volume)
{
    struct State {
        std::unique_ptr<ISynchron> project;
        std::unique_ptr<ICloneFileTree> core;
        std::unique_ptr<CloneFileTreeModel> model;
        std::unique_ptr<QVTreeView> view;
    };
    auto state = std::make_shared<State>();
    Window window;
    window.name = QStringLiteral("clone-file-tree");
    window.expectedRows = tree.entries() + 2;
    window.open = [state, volume](QString* why) -> QTreeView* {
        state->project = std::make_unique<ISynchron>();
        state->project->setName(QStringLiteral("Trees"));
        state->project->setSynchronType(kSyncTypeClone);
        ILocationPtr source = ILocation::create();
        if (!source->setupWithPath(volume) || source->getMountPoint() != volume) {
            *why = QStringLiteral("no location on the tree's volume");
            return nullptr;
        }
        state->project->setFirstLocation(source);
        state->project->card()->add(readyLoadContent);
        state->core = std::make_unique<ICloneFileTree>();
        state->model = std::make_unique<CloneFileTreeModel>(state->core.get());
        state->view = std::make_unique<QVTreeView>();
        state->model->attachView(state->view.get());
        state->core->setProject(state->project.get());
        state->model->reload();
        return state->view.get();
    };
    window.reopen = [state](QString*) {
        state->core->reload();
        state->model->reload();
        pressStarOnEveryTopRow(state->view.get());
        return true;
    };
    window.close = [state] {
        state->view.reset();
        state->model.reset();
        state->core.reset();
        state->project.reset();
    };
    return window;
}

}  // namespace

void BM_TreeWindows(benchmark::State& state)
{
    application();
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    if (rsync.isEmpty()) {
        state.SkipWithError("no rsync");
        return;
    }
    platform::Bundle::setMainBundlePath(QStringLiteral(MV_BENCH_BUNDLE_DIR));
    CBackup::setRunnerFactory([](CBackup* project) { return std::make_shared<IBackup>(project); });
    const int bigFolder = qEnvironmentVariableIntValue("MV_BENCH_BIG_FOLDER") > 0
                              ? qEnvironmentVariableIntValue("MV_BENCH_BIG_FOLDER")
                              : 50000;
    std::map<QString, std::map<int, std::vector<Timing>>> runs;
    QStringList order;
    QString failure;
    for (auto _ : state) {
        for (const int size : sizesToRun())
        for (int repeat = 0; repeat < (size <= repeatsUpTo() ? repeats() : 1) && failure.isEmpty(); ++repeat) {
            QTemporaryDir work;
            qputenv("MV_HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
            IVolumeBase::shared().fill();
            Tree tree;
            std::fprintf(stderr, "tree of %d files...\n", size);
            // As root the tree lies on a volume of its own (a loop-mounted ext4), which the clone
            // tree shows.
            const bool onVolume = geteuid() == 0 && windowWanted(QStringLiteral("clone-file-tree"));
            const QString image = work.filePath(QStringLiteral("tree.img"));
            const QString volume = work.filePath(QStringLiteral("MVTREES"));
            platform::ImageMountRecord mounted;
            if (onVolume) {
                QString error;
                if (!QDir().mkpath(volume)
                    || !platform::Ext4Image::make(image, 16LL << 30, QStringLiteral("MVTREES"), 0, 0, &error)
                    || !platform::ImageMount::mount(image, volume, platform::ImageMountOptions{}, &mounted, &error)) {
                    failure = QStringLiteral("cannot make the tree's volume: ") + error;
                    break;
                }
                IVolumeBase::shared().fill();
            }
            const auto unmount = qScopeGuard([&] {
                if (onVolume)
                    platform::ImageMount::unmount(mounted, image, 10000);
            });
            if (!generateTree((onVolume ? volume : work.path()) + QStringLiteral("/tree"), size, bigFolder, &tree)) {
                failure = QStringLiteral("cannot make the tree");
                break;
            }
            qint64 bigEntries = 0;
            const double bigRead = plainReadSeconds(tree.root + QStringLiteral("/big"), &bigEntries);
            std::printf("the big folder read by readdir and a status call each: %lld entries in %.3f s\n",
                        static_cast<long long>(bigEntries), bigRead);
            QList<Window> windows;
            BackupKit backup;
            if (windowWanted(QStringLiteral("backup-source-tree")) || windowWanted(QStringLiteral("backup-version-browser"))) {
                const QString destination = work.filePath(QStringLiteral("dest"));
                QDir().mkpath(destination);
                backup.engine.setToolPath(rsync);
                if (!backup.setUp(tree, destination, &failure))
                    break;
                windows << sourceTreeWindow(backup, tree) << versionBrowserWindow(backup, tree);
            }
            ArchiveKit archive;
            if (windowWanted(QStringLiteral("archive-content-outline")) || windowWanted(QStringLiteral("archive-restore-sheet"))) {
                const QString destination = work.filePath(QStringLiteral("archives"));
                QDir().mkpath(destination);
                if (!archive.setUp(tree, destination, &failure))
                    break;
                windows << archiveOutlineWindow(archive, tree) << archiveRestoreWindow(archive, tree);
            }
            if (onVolume)
                windows << cloneTreeWindow(tree, volume);
            if (windowWanted(QStringLiteral("sync-analysis-window"))) {
                const QString empty = work.filePath(QStringLiteral("sync-empty"));
                QDir().mkpath(empty);
                windows << syncAnalysisWindow(tree, empty);
            }
            for (Window& window : windows) {
                if (!windowWanted(window.name))
                    continue;
                Timing timing;
                if (!measure(window, &timing, &failure))
                    break;
                if (!order.contains(window.name))
                    order << window.name;
                runs[window.name][size].push_back(timing);
                std::printf("%-28s %7d files: open %.3f s, big folder (%lld) %.3f s, expand all %.3f s, read every row %.3f s, "
                            "reopen %.3f s; floor %.3f s + %.3f s; %lld rows, %.0f bytes a row, peak %.0f MB\n",
                            qPrintable(window.name), size, timing.open, static_cast<long long>(timing.bigRows),
                            timing.bigFolder + 0.0, timing.expand, timing.read, timing.reopen,
                            timing.floorExpand, timing.floorRead, static_cast<long long>(timing.rows),
                            timing.rows ? double(timing.bytes) / double(timing.rows) : 0.0, double(timing.peak) / 1e6);
                std::fflush(stdout);
            }
            if (!failure.isEmpty())
                break;
        }
    }
    if (!failure.isEmpty()) {
        state.SkipWithError(qPrintable(failure));
        return;
    }
    // Per window and size the run of the median time (open, big folder, expand all, read).
    std::map<QString, std::map<int, Timing>> results;
    for (auto& [name, bySize] : runs)
        for (auto& [size, timings] : bySize) {
            std::sort(timings.begin(), timings.end(),
                      [](const Timing& a, const Timing& b) { return a.open + a.work() < b.open + b.work(); });
            results[name][size] = timings[timings.size() / 2];
        }
    // Growth per 10x the rows: from one size to the next, the ratio of the times taken to the power
    // that makes the step of sizes ten (100,000 to 500,000: the ratio to the power 1 / log10(5)).
    const auto perTenfold = [](double ratio, int from, int to) {
        return std::pow(ratio, 1.0 / std::log10(double(to) / double(from)));
    };
    for (const QString& name : std::as_const(order)) {
        const auto& bySize = results[name];
        for (auto it = bySize.begin(); it != bySize.end(); ++it) {
            auto next = std::next(it);
            if (next == bySize.end() || it->second.work() + it->second.open <= 0)
                continue;
            std::printf("growth %s %d-%d: %.2f\n", qPrintable(name), it->first, next->first,
                        perTenfold((next->second.work() + next->second.open) / (it->second.work() + it->second.open),
                                   it->first, next->first));
            if (it->second.reopen > 0)
                std::printf("growth reopen %s %d-%d: %.2f\n", qPrintable(name), it->first, next->first,
                            perTenfold(next->second.reopen / it->second.reopen, it->first, next->first));
        }
        for (const auto& [size, timing] : bySize)
            std::printf("floor ratio %s %d: %.2f\n", qPrintable(name), size,
                        timing.floor() > 0 ? timing.work() / timing.floor() : 0.0);
    }
}
BENCHMARK(BM_TreeWindows)->Iterations(1)->Unit(benchmark::kSecond);
