/*
 * Asks the user the disk-image questions in modal windows and returns plain values. The folder,
 * alert and size questions follow one pattern: give the cancelling answer at once if the program
 * is closing, else register a callback that rejects the window, then run it. The copy is handed on
 * to Backup3CopierWindow. No state is kept between calls.
 */
#include "Backup3DiskImageDialogs.h"

#include "Backup3CopierWindow.h"

#include "QVFormat.h"
#include "QVOpenQuestions.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr double kMinimumSizeGB = 0.1;
constexpr double kMaximumSizeGB = 1000000.0;
} // namespace

// Looked up anew for each window; null when no window of the application is active, which leaves
// the dialog without a parent.
QWidget* Backup3DiskImageDialogs::parentWindow()
{
    return QApplication::activeWindow();
}

// Loops until the validator accepts, the user cancels or the program closes. The result holds one
// path, or is empty for the last two cases. An empty start folder means the home folder.
QStringList Backup3DiskImageDialogs::chooseFolder(const QString& startFolder, const QString& prompt,
                                                  const QString& buttonTitle, const Validator& validator)
{
    QString start = startFolder.isEmpty() ? QDir::homePath() : startFolder;
    for (;;) {
        QFileDialog dialog(parentWindow(), prompt, start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, buttonTitle);
        // A closing program has nobody to choose; a quit answers the open dialog Cancel.
        if (QVOpenQuestions::isClosing())
            return {};
        // Declared after the dialog and so destroyed before it, which matters because the callback
        // holds a reference to the dialog.
        const QVOpenQuestions::Open open([&dialog] { dialog.reject(); });
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList chosen = dialog.selectedFiles().mid(0, 1);
        if (chosen.isEmpty())
            return {};
        // A null string means accepted. An empty string that is not null still counts as a
        // refusal, so a validator must return QString() to accept. Without a validator the first
        // choice stands.
        const QString warning = validator ? validator(chosen) : QString();
        if (warning.isNull())
            return chosen;
        // Refused: say why and let the user choose again from there. A quit answers the warning
        // and chooses nothing.
        {
            QMessageBox box(QMessageBox::Warning, prompt, warning, QMessageBox::Ok, parentWindow());
            const QVOpenQuestions::Open refused([&box] { box.reject(); });
            box.exec();
        }
        if (QVOpenQuestions::isClosing())
            return {};
        start = chosen.first();
    }
}

// Returns the position of the clicked button in the list: with three buttons, a click on the last
// gives 2. Roles follow the same positions, so the order of the titles decides what each button
// means.
int Backup3DiskImageDialogs::runAlert(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parentWindow());
    QList<QAbstractButton*> added;
    for (int index = 0; index < buttons.size(); ++index) {
        const QMessageBox::ButtonRole role = index == abDefault     ? QMessageBox::AcceptRole
                                           : index == abAlternate ? QMessageBox::RejectRole
                                                                  : QMessageBox::ActionRole;
        added << box.addButton(buttons.at(index), role);
    }
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    // Escape needs a button at the alternate position; a shorter list leaves the choice of an
    // escape button to Qt.
    if (added.size() > abAlternate)
        box.setEscapeButton(added.at(abAlternate));
    // A closing program has nobody to answer: as the alternate (Cancel) button.
    if (QVOpenQuestions::isClosing())
        return int(abAlternate);
    {
        const QVOpenQuestions::Open open([&box] { box.reject(); });
        box.exec();
    }
    // A rejected box has no clicked button, and indexOf() then gives -1, which the return below
    // turns into the alternate.
    const qsizetype index = added.indexOf(box.clickedButton());
    // Closed without a button: as the alternate (Cancel) button.
    return index >= 0 ? int(index) : int(abAlternate);
}

bool Backup3DiskImageDialogs::askNewSizeInGB(double proposal, double* newSize)
{
    // A closing program has nobody to answer; a quit answers the open question Cancel.
    if (QVOpenQuestions::isClosing())
        return false;
    QInputDialog dialog(parentWindow());
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle(QVLocalized("Disk Image Size"));
    dialog.setLabelText(QVLocalized("New size limit of the disk image (GB):"));
    dialog.setDoubleRange(kMinimumSizeGB, kMaximumSizeGB);
    dialog.setDoubleDecimals(1);
    // Brings the proposal into the allowed range first: 0.04 is shown as 0.1, and 2000000 as
    // 1000000.
    dialog.setDoubleValue(qBound(kMinimumSizeGB, proposal, kMaximumSizeGB));
    const QVOpenQuestions::Open open([&dialog] { dialog.reject(); });
    const bool ok = dialog.exec() == QDialog::Accepted;
    // On Cancel the caller's value stays untouched. A null newSize is allowed and yields just the
    // yes or no.
    if (ok && newSize)
        *newSize = dialog.doubleValue();
    return ok;
}

bool Backup3DiskImageDialogs::copyWithProgress(const QString& source, const QString& target, const QString& title,
                                               const QString& prompt)
{
    return Backup3CopierWindow::copyWithProgress(source, target, title, prompt, parentWindow());
}
