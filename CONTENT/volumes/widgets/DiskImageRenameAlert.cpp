#include "DiskImageRenameAlert.h"

#include <QMessageBox>
#include <QPushButton>

IDiskImage::RenameButton runDiskImageRenameAlert(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Disk Image"), QStringLiteral("Disk Image"));
    box.setInformativeText(text);
    QPushButton* useExisting = box.addButton(QStringLiteral("Use Existing"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    QPushButton* createNew = box.addButton(QStringLiteral("Create New"), QMessageBox::DestructiveRole);
    box.setDefaultButton(useExisting);
    box.exec();
    if (box.clickedButton() == useExisting)
        return IDiskImage::rbUseExisting;
    if (box.clickedButton() == createNew)
        return IDiskImage::rbCreateNew;
    return IDiskImage::rbCancel;
}
