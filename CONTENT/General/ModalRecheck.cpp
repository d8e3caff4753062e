/*
 * Supplies the words shown when a project started while a modal window was open, and shows them.
 * The caller picks the refusal that fits its command and hands it to mayGoOn(), which calls
 * refuse() only for a project that is still current but in process.
 */
#include "ModalRecheck.h"

#include "QVFormat.h"

ModalRecheck::Refusal ModalRecheck::folderRefusal()
{
    return {QVLocalized("The folder was not changed"),
            QVLocalized("Project \"%@\" started while the folder was being chosen. A running project keeps its "
                        "folders: choose the folder again when it has finished.")};
}

ModalRecheck::Refusal ModalRecheck::diskImageChosenRefusal()
{
    return {QVLocalized("The disk was not changed"),
            QVLocalized("Project \"%@\" started while the disk image was being chosen. A running project keeps its "
                        "disks: choose the disk image again when it has finished.")};
}

// Unlike the refusal for a chosen image, this one follows work already done: the image exists by
// then, so the text says that it is kept and can be chosen later.
ModalRecheck::Refusal ModalRecheck::diskImageCreatedRefusal()
{
    return {QVLocalized("The disk was not changed"),
            QVLocalized("Project \"%@\" started while the disk image was being created. A running project keeps "
                        "its disks: the new disk image stays where it was made; choose it when the project has "
                        "finished.")};
}

ModalRecheck::Refusal ModalRecheck::removalRefusal()
{
    return {QVLocalized("The project was not removed"),
            QVLocalized("Project \"%@\" started while its removal was being confirmed. A running project stays in "
                        "the list: remove it again when it has finished.")};
}

ModalRecheck::Refusal ModalRecheck::directionRefusal()
{
    return {QVLocalized("The direction was not changed"),
            QVLocalized("Project \"%@\" started while the direction menu was open. A running project keeps its "
                        "direction: choose it again when it has finished.")};
}

// Only the text is formatted with the name, so a "%@" belongs there and not in the title. With an
// empty alert function nothing is shown, yet mayGoOn() still answers false.
void ModalRecheck::refuse(const Refusal& refusal, const QString& name, const Alert& alert)
{
    if (alert)
        alert(refusal.title, QVFormat(refusal.text, name));
}
