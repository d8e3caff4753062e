/*
 * Extends Qt's own file dialog with a second list under it, for names whose bytes are not UTF-8.
 * Showing the panel or entering a folder refills that list, and picking in one list clears the
 * other, so currentPaths() can ask the second list first and fall back to Qt's selection. accept()
 * puts that choice to the owner's check and parks it in m_pending; done() turns it into m_chosen
 * and resets the pending state. The name field's completion is cut off in done() and joined again
 * in showEvent().
 */
#include "IOpenPanel.h"

#include "CBFileNameCodec.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>


IOpenPanel::IOpenPanel(QWidget* parent) : QFileDialog(parent)
{
    // The grid that placeOtherNames() adds to, and the views and buttons searched for below, exist
    // only in Qt's widget dialog, not in a native one.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    m_otherNamesTitle = new QLabel(tr("Names that are not UTF-8 in this folder:"), this);
    m_otherNames = new QListWidget(this);
    m_otherNames->setObjectName(QStringLiteral("IOpenPanelOtherNames"));
    m_otherNames->setIconSize(QSize(16, 16));
    // At most about six lines of text, so a folder with many such names does not squeeze Qt's
    // list; the rest scrolls.
    m_otherNames->setMaximumHeight(fontMetrics().height() * 6);
    placeOtherNames();
    m_otherNamesTitle->hide();
    m_otherNames->hide();
    // One choice at a time: a name of this list, or what Qt's list holds.
    connect(m_otherNames, &QListWidget::itemSelectionChanged, this, [this] {
        // The clearSelection() of the currentChanged handler below ends up here with nothing
        // selected; returning then keeps it from wiping the choice just made in Qt's list.
        if (m_otherNames->selectedItems().isEmpty())
            return;
        // Qt's two file views are told apart by object name, so the side bar and a list inside a
        // caller's view keep their selection.
        for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
            if (view != m_otherNames && view->selectionModel() && (view->objectName() == QLatin1String("listView")
                                                                   || view->objectName() == QLatin1String("treeView")))
                view->clearSelection();
        // Qt's OK follows its own list only: a name chosen here may be taken too.
        if (auto* buttons = findChild<QDialogButtonBox*>())
            for (QAbstractButton* button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->setEnabled(true);
    });
    // A path made current in Qt's list drops the choice in the other one, which would otherwise
    // win in currentPaths().
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
        if (!path.isEmpty())
            m_otherNames->clearSelection();
    });
    // Goes through accept(), so the owner's check is asked here as it is for OK.
    connect(m_otherNames, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(this, &QFileDialog::directoryEntered, this, [this] { refreshOtherNames(); });
}

void IOpenPanel::placeOtherNames()
{
    // The panel's grid exists once Qt has made its own widgets: below them, above a caller's view.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    // The constructor, showEvent() and setAccessoryView() all call this; once the list sits in the
    // grid, further calls change nothing.
    if (!grid || grid->indexOf(m_otherNames) >= 0)
        return;
    // rowCount() is one past the last row and is read anew for the second call: in a grid of 4
    // rows the title takes row 4 and the list row 5, each across the full width.
    grid->addWidget(m_otherNamesTitle, grid->rowCount(), 0, 1, grid->columnCount());
    grid->addWidget(m_otherNames, grid->rowCount(), 0, 1, grid->columnCount());
}

void IOpenPanel::endCompletions(QFileDialog* dialog)
{
    if (!dialog)
        return;
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        QCompleter* completer = field->completer();
        if (!completer)
            continue;
        if (completer->popup())
            completer->popup()->hide();
        // The field keeps its completer and only the completer's link to the field is cut; that
        // null widget is what resumeCompletions() looks for.
        completer->setWidget(nullptr);
    }
}

// Undoes endCompletions(): only a completer without a widget is given its field again, so one
// still attached is left alone and repeated calls do no harm.
void IOpenPanel::resumeCompletions(QFileDialog* dialog)
{
    if (!dialog)
        return;
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        if (QCompleter* completer = field->completer(); completer && !completer->widget())
            completer->setWidget(field);
    }
}

void IOpenPanel::showEvent(QShowEvent* event)
{
    resumeCompletions(this);
    placeOtherNames();
    // Read at each show, because the flags of setChoosable() and a hidden-files change made while
    // the panel was not visible have not reached the list yet.
    refreshOtherNames();
    QFileDialog::showEvent(event);
}

// Rebuilds the list in three steps: gather the glob patterns, keep the names that pass each test,
// then sort them and make the items. The patterns of all name filters are pooled, whichever filter
// is selected.
void IOpenPanel::refreshOtherNames()
{
    m_otherNames->clear();
    const QString folder = directory().absolutePath();
    QList<QRegularExpression> patterns;
    for (const QString& filter : nameFilters()) {
        // "Text (*.txt *.md)" or "*.txt *.md".
        QString list = filter;
        // For "Text (*.txt *.md)" the bracket is at 5 and the size is 17, so mid(6, 10) leaves
        // "*.txt *.md". Text without a closing bracket at its end is taken as globs as it stands.
        const qsizetype open = list.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && list.endsWith(QLatin1Char(')')))
            list = list.mid(open + 1, list.size() - open - 2);
        // A bare "*" adds no pattern; when it is the only glob, the pattern list stays empty and
        // the name test below is skipped.
        for (const QString& glob : list.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (glob != QLatin1String("*"))
                patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob));
    }
    QStringList names;
    // fromUtf8() puts replacement characters where bytes are not valid UTF-8, so for such a name
    // the decoded text differs from the name and the loop goes on with it.
    for (const QString& name : fileNamesInFolder(folder)) {
        // Only what Qt's list leaves out: a name whose bytes are not UTF-8.
        if (QString::fromUtf8(fileNameToBytes(name)) == name)
            continue;
        if (name.startsWith(QLatin1Char('.')) && !showsHiddenFiles())
            continue;
        // The root folder already ends with a slash, so "/" and "a" give "/a", not "//a".
        const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
        struct stat st {};
        // stat() follows links, so a link to a folder counts as a folder. A dangling link fails
        // there but passes lstat(), and is then treated as a file; a name that fails both, such as
        // one just deleted, is left out.
        if (::stat(fileNameToBytes(path).constData(), &st) != 0 && ::lstat(fileNameToBytes(path).constData(), &st) != 0)
            continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        if (isFolder ? !m_directories : !m_files)
            continue;
        // Patterns narrow files only; a folder that may be chosen is listed whatever its name.
        if (!isFolder && !patterns.isEmpty()
            && std::none_of(patterns.cbegin(), patterns.cend(),
                            // Matched as shown: a pattern does not read a unit that stands for a byte.
                            [&](const QRegularExpression& p) { return p.match(fileNameForDisplay(name)).hasMatch(); }))
            continue;
        names << name;
    }
    names.sort();
    for (const QString& name : names) {
        struct stat st {};
        const bool isFolder = ::stat(fileNameToBytes(folder + QLatin1Char('/') + name).constData(), &st) == 0
            && S_ISDIR(st.st_mode);
        const QIcon icon = iconProvider() ? iconProvider()->icon(isFolder ? QAbstractFileIconProvider::Folder
                                                                           : QAbstractFileIconProvider::File)
                                          : QIcon();
        auto* item = new QListWidgetItem(icon, fileNameForDisplay(name), m_otherNames);
        // The item keeps the undecorated path as data, since the shown text has gone through
        // fileNameForDisplay() and need not lead back to the file.
        item->setData(Qt::UserRole,
                      folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name);
    }
    m_otherNames->setSelectionMode(m_multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    m_otherNamesTitle->setVisible(!names.isEmpty());
    m_otherNames->setVisible(!names.isEmpty());
}

QStringList IOpenPanel::otherNamesChosen() const
{
    QStringList paths;
    for (const QListWidgetItem* item : m_otherNames->selectedItems())
        paths << item->data(Qt::UserRole).toString();
    return paths;
}

void IOpenPanel::setChoosable(bool directories, bool files, bool multiple)
{
    m_directories = directories;
    m_files = files;
    m_multiple = multiple;
    // With folders and files both allowed, a file mode is set, and accept() itself takes care of a
    // chosen folder.
    if (directories && !files)
        setFileMode(QFileDialog::Directory);
    else
        setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void IOpenPanel::setShowsHiddenFiles(bool on)
{
    setFilter(on ? (filter() | QDir::Hidden) : (filter() & ~QDir::Hidden));
    // A hidden panel can wait: showEvent() reads the list anyway.
    if (isVisible())
        refreshOtherNames();
}

bool IOpenPanel::showsHiddenFiles() const { return filter().testFlag(QDir::Hidden); }

void IOpenPanel::setAccessoryView(QWidget* view)
{
    // Done first, so that the rows of the other names come before the caller's view, which takes
    // the next free row.
    placeOtherNames();
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid || !view)
        return;
    grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
}

QStringList IOpenPanel::currentPaths() const
{
    // The other list goes first because Qt's selection cannot hold its names. The result has at
    // least one path: with nothing selected it is the folder shown.
    if (const QStringList others = otherNamesChosen(); !others.isEmpty())
        return others;
    QStringList paths = selectedFiles();
    paths.removeAll(QString());
    if (paths.isEmpty())
        paths.append(directory().absolutePath());
    return paths;
}

void IOpenPanel::accept()
{
    const QStringList paths = currentPaths();
    // A refusal returns before any member has changed, so the panel stays open and the user can
    // choose again. Without a check every choice stands.
    if (m_validate && !m_validate(paths))
        return;
    // Kept for done(), which falls back to it when selectedFiles() gives nothing.
    m_pending = paths;
    // Qt's dialog knows nothing of these names: the choice ends the run as it stands.
    m_pendingOwn = !otherNamesChosen().isEmpty();
    if (m_pendingOwn) {
        done(QDialog::Accepted);
        return;
    }
    // A folder chosen where folders and files both may be chosen ends the run, where the file dialog
    // would open it.
    if (m_directories && m_files && !paths.isEmpty() && QFileInfo(paths.first()).isDir()) {
        done(QDialog::Accepted);
        return;
    }
    // Qt may enter a folder or report a missing file instead of closing; m_pending then stays
    // until the next accept() overwrites it or done() clears it.
    QFileDialog::accept();
}

void IOpenPanel::done(int result)
{
    // Cleared for every result, so Cancel leaves no paths of an earlier OK behind.
    m_chosen.clear();
    if (result == QDialog::Accepted) {
        // For names of the panel's own list Qt's selection is not asked, so m_pending becomes the
        // result.
        const QStringList selected = m_pendingOwn ? QStringList() : selectedFiles();
        m_chosen = selected.isEmpty() ? m_pending : selected;
    }
    m_pending.clear();
    m_pendingOwn = false;
    endCompletions(this);
    QFileDialog::done(result);
}
