/*
 * Copies one disk image to a new place and keeps the texts, percentage and button state that a
 * view shows meanwhile. The static entry builds a controller for a single call; the instance
 * method moves aside what is at the target, runs the copier and then waits for the view's
 * confirmation. The progress callback and the window's actions meet in _runModal: the callback
 * pumps events, a click changes the field, and the callback's answer tells the copier whether to
 * go on.
 */
#include "IFileCopierController.h"

#include "Backup3DiskImageCopier.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QFileInfo>
#include <QStorageInfo>

bool IFileCopierController::copyFilesWithSources(const QStringList& sources, const QStringList& targets,
                                                 const QString& title, const QString& prompt, View* view)
{
    if (sources.isEmpty() || targets.isEmpty() || sources.size() != targets.size())
        return false;
    // The controller lives on the stack for this one call, so a view must not keep the reference
    // it gets in copierChanged().
    IFileCopierController controller(view);
    controller.setTitle(title);
    controller.setPrompt(prompt);
    return controller.copyFilesWithSourcesTargets(sources, targets);
}

void IFileCopierController::changed()
{
    if (_view)
        _view->copierChanged(*this);
}

void IFileCopierController::setPrompt(const QString& text)
{
    // Only a null text clears the line; an empty but non-null one still shows the label.
    _prompt = text.isNull() ? QString() : QStringLiteral("%1 %2").arg(QVLocalized("Progress:"), text);
    changed();
}

void IFileCopierController::setStatus(const QString& text)
{
    _status = text.isNull() ? QString() : QStringLiteral("%1 %2").arg(QVLocalized("Files:"), text);
    changed();
}

bool IFileCopierController::renameOldVersionsOfSourceInTarget(const QString&, const QString& target)
{
    return Backup3DiskImageCopier::moveAsideExisting(target);
}

bool IFileCopierController::isSpaceForSourceAvailableInTarget(const QString& source, const QString& target)
{
    QString folder = target;
    // The target usually does not exist yet, so the path is climbed to the nearest existing
    // folder: with only /a present, /a/b/c.img is measured on the volume of /a.
    while (!folder.isEmpty() && !QFileInfo::exists(folder))
        folder = QFileInfo(folder).path();
    const QStorageInfo volume(folder);
    if (!volume.isValid())
        return false;
    return double(volume.bytesAvailable()) > 1.1 * double(Backup3DiskImageCopier::fastSizeOfFile(source));
}

bool IFileCopierController::copyFilesWithSourcesTargets(const QStringList& sources, const QStringList& targets)
{
    if (sources.isEmpty() || targets.isEmpty())
        return false;
    if (_title.isEmpty())
        _title = QVLocalized("Copying files");
    _buttonsShown = false;
    _okLabel = QVLocalized("Cancel");
    // During the copy the button means cancel: actOkButton() puts this value into _runModal, which
    // the progress callback reads after pumping events.
    _okButtonResult = kResultCancelled;
    _runModal = kResultRunning;
    _targetPathes = targets;
    _error.clear();
    // Only the first pair is copied; further targets merely show up in targetPathes().
    const QString source = sources.first();
    const QString target = targets.first();
    if (!renameOldVersionsOfSourceInTarget(source, target))
        return false;
    setStatus(QFileInfo(source).fileName());

    const Backup3DiskImageCopier::Result copied = Backup3DiskImageCopier::copy(
        source, target,
        [this](qint64 done, qint64 total) {
            // A total of 0 would divide by zero, so it shows 0; 512 of 2048 bytes gives 25.00 %.
            _progress = total > 0 ? 100.0 * double(done) / double(total) : 0;
            _prompt = QStringLiteral("%1 %2").arg(QVLocalized("Progress:"), QString::asprintf("%.2f %%", _progress));
            changed();
            // The copy runs on this thread while its window is up: this pass draws the progress and
            // takes the click on Cancel. No tool runs under the copy (the run that asked for it is
            // past its tool, and the copier's own work is this loop), and the pump makes no pass
            // inside a tool's output or end.
            QVProcessEvents();
            return _runModal == kResultRunning;
        },
        &_error);

    if (copied == Backup3DiskImageCopier::crCancelled) {
        _runModal = kResultCancelled;
        changed();
        return false;
    }
    _buttonsShown = true;
    if (copied == Backup3DiskImageCopier::crFailed) {
        // Nothing was left at the target: say so, and the window only closes.
        _topText = QVLocalized("Process has failed");
        setStatus(_error);
        _okLabel = QVLocalized("Close");
        _okButtonResult = kResultCancelled;
        _runModal = kResultRunning;
        // The view's answer is ignored here, since a failed copy is NO however the window is
        // closed.
        if (_view)
            _view->waitForConfirmation(*this);
        _runModal = kResultCancelled;
        return false;
    }
    _topText = QVLocalized("Process has been completed");
    _progress = 100.0;
    _prompt = QStringLiteral("%1 %2").arg(QVLocalized("Progress:"), QString::asprintf("%.2f %%", 100.0));
    setStatus(QVLocalized("Files transferred successfully"));
    _okLabel = QVLocalized("Ok");
    _okButtonResult = kResultDone;
    _runModal = kResultRunning;
    // Without a view there is nobody to ask, and a complete copy counts as confirmed.
    const bool confirmed = !_view || _view->waitForConfirmation(*this);
    _runModal = confirmed ? kResultDone : kResultCancelled;
    return confirmed;
}
