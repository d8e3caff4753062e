/*
 * Puts up a warning box with three buttons and maps the clicked one to a rename answer. Whatever
 * is neither "Use Existing" nor "Create New" counts as Cancel.
 */
#include "DiskImageRenameAlert.h"

#include "QVOpenQuestions.h"

#include <QMessageBox>
#include <QPushButton>

IDiskImage::RenameButton runDiskImageRenameAlert(const QString& text)
{
    // A closing program has nobody to answer: nothing is renamed.
    if (QVOpenQuestions::isClosing())
        return IDiskImage::rbCancel;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Disk Image"), QStringLiteral("Disk Image"));
    box.setInformativeText(text);
    QPushButton* useExisting = box.addButton(QStringLiteral("Use Existing"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    QPushButton* createNew = box.addButton(QStringLiteral("Create New"), QMessageBox::DestructiveRole);
    box.setDefaultButton(useExisting);
    // Declared after the box, so it is destroyed first and its callback can't outlive the button
    // it clicks.
    const QVOpenQuestions::Open open([cancel] { cancel->click(); });
    box.exec();
    if (box.clickedButton() == useExisting)
        return IDiskImage::rbUseExisting;
    if (box.clickedButton() == createNew)
        return IDiskImage::rbCreateNew;
    return IDiskImage::rbCancel;
}
