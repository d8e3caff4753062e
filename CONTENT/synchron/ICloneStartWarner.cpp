/*
 * Asks the user to confirm a clone and reports whether it may start. showForClone() builds the
 * texts with setupTexts(), which picks them by the method flags on the project's card, and passes
 * them to the installed view, whose modal run gives the answer. The view pointer is shared by the
 * whole process, so setView() has to come before the first question.
 */
#include "ICloneStartWarner.h"

#include "IProcessCard.h"
#include "ISynchron.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QFileInfo>

namespace {

// Not owned: nothing here deletes it, so the installer keeps the view alive for as long as it is
// set.
ICloneStartWarnerView* s_view = nullptr;

} // namespace

void ICloneStartWarner::setView(ICloneStartWarnerView* view)
{
    s_view = view;
}

ICloneStartWarnerView* ICloneStartWarner::view()
{
    return s_view;
}

QString ICloneStartWarner::destinationName(ISynchron* project)
{
    const ILocationPtr destination = project ? project->secondLocation() : nullptr;
    if (!destination)
        return QString();
    if (!destination->isBDI())
        return destination->getDisplayName();
    const QString image = QFileInfo(destination->getBDIFileName()).fileName();
    if (!destination->isBDIActive())
        return image;
    // Both names go in with one arg() call, so a "%2" inside a volume name is not taken for a
    // placeholder. Content at "/Volumes/Backup" from "/Users/me/disk.dmg" gives "Backup
    // (disk.dmg)".
    return QStringLiteral("%1 (%2)").arg(QFileInfo(destination->getBDIContentPath()).fileName(), image);
}

ICloneStartWarning ICloneStartWarner::setupTexts(ISynchron* project)
{
    // The texts stay empty when there is no project, no card, or no flag tested below.
    ICloneStartWarning warning;
    const IProcessCard* card = project ? project->card() : nullptr;
    if (!card)
        return warning;
    const bool fileCopy = card->isFlag(TC_SYS2_DATA_RSYNC) || card->isFlag(TC_SYS_RSYNC)
        || card->isFlag(TC_NOSYS_RSYNC) || card->isFlag(TC_SYS_APFSPREP_RSYNC);
    if (fileCopy) {
        warning.prompt = QVFormat(QVLocalized("%@ will now start cloning your disk."), QVAppName());
        // What this run does with the destination's own files.
        warning.text = project->isOptionDelete()
            ? QVLocalized("Note that this will delete files on the destination volume that do not exist on the "
                          "source volume!")
            : QVLocalized("Files on the destination volume that do not exist on the source volume stay as they "
                          "are: \"Never delete files on the destination\" is on.");
        warning.text2 = QVLocalized(
            "To make the process faster, identical files present on both volumes will not be rewritten.");
    } else if (card->isFlag(TC_SYS2_FULL_ASR)) {
        warning.prompt = QVFormat(QVLocalized("%@ will now start cloning your volume disk."), QVAppName());
        warning.text = QVFormat(QVLocalized("Note that this is a full replication of the source volume to the "
                                            "destination volume. The content of your destination volume disk \"%@\" "
                                            "will be completely erased. Don't stop this process until it is complete."),
                                destinationName(project));
        warning.text2.clear();
    }
    return warning;
}

bool ICloneStartWarner::showForClone(ISynchron* project)
{
    if (!project)
        return false;
    if (!s_view) {
        QVLog(QStringLiteral("Can't load CloneStartWarner.nib"));
        return false;
    }
    // Starts as true so that a view that leaves it untouched keeps the project's warning on.
    bool showAgain = true;
    const bool start = s_view->runModal(setupTexts(project), &showAgain);
    if (!showAgain)
        project->setStartCloningWarnDialog(false);
    return start;
}
