#include "IOpenPanel.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

IOpenPanel::IOpenPanel(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
}

void IOpenPanel::setChoosable(bool directories, bool files, bool multiple)
{
    m_directories = directories;
    m_files = files;
    if (directories && !files)
        setFileMode(QFileDialog::Directory);
    else
        setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void IOpenPanel::setShowsHiddenFiles(bool on)
{
    setFilter(on ? (filter() | QDir::Hidden) : (filter() & ~QDir::Hidden));
}

bool IOpenPanel::showsHiddenFiles() const { return filter().testFlag(QDir::Hidden); }

void IOpenPanel::setAccessoryView(QWidget* view)
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid || !view)
        return;
    grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
}

QStringList IOpenPanel::currentPaths() const
{
    QStringList paths = selectedFiles();
    paths.removeAll(QString());
    if (paths.isEmpty())
        paths.append(directory().absolutePath());
    return paths;
}

void IOpenPanel::accept()
{
    const QStringList paths = currentPaths();
    if (m_validate && !m_validate(paths))
        return;
    m_pending = paths;
    // A folder chosen where folders and files both may be chosen ends the run, where the file dialog
    // would open it.
    if (m_directories && m_files && !paths.isEmpty() && QFileInfo(paths.first()).isDir()) {
        done(QDialog::Accepted);
        return;
    }
    QFileDialog::accept();
}

void IOpenPanel::done(int result)
{
    m_chosen.clear();
    if (result == QDialog::Accepted) {
        const QStringList selected = selectedFiles();
        m_chosen = selected.isEmpty() ? m_pending : selected;
    }
    m_pending.clear();
    QFileDialog::done(result);
}
