/*
 * Connects engine classes to their windows: the constructor hands each hook a factory or function,
 * and the destructor sets each one back to null. The hooks are static or global, so they belong to
 * the whole program and not to one object.
 */
#include "ApplicationViews.h"

#include "DiskImageCreaterWindows.h"
#include "DiskImageRenameAlert.h"
#include "IDiskImage.h"
#include "IDiskImageCreater.h"
#include "ILocation.h"
#include "IPasswordInputDialog.h"
#include "PasswordInputWindows.h"
#include "QVLog.h"
#include "WindowUtil.h"

#include <QFileIconProvider>

ApplicationViews::ApplicationViews()
{
    IPasswordInputDialog::setViewFactory([](IPasswordInputDialog* dialog) {
        return std::make_unique<PasswordInputWindows>(dialog);
    });
    IDiskImageCreater::setViewFactory([](IDiskImageCreater* dialog) {
        return std::make_unique<DiskImageCreaterWindows>(dialog);
    });
    IDiskImage::setRenameQuestion(runDiskImageRenameAlert);
    ILocation::setFileIconSource([](const QFileInfo& info) { return QFileIconProvider().icon(info); });
    QVSetControlRedrawer(redrawWidget);
}

ApplicationViews::~ApplicationViews()
{
    // Cleared in the reverse order of the constructor. A hook added there needs its null here, or
    // it stays installed after this object is gone.
    QVSetControlRedrawer(nullptr);
    ILocation::setFileIconSource(nullptr);
    IDiskImage::setRenameQuestion(nullptr);
    IDiskImageCreater::setViewFactory(nullptr);
    IPasswordInputDialog::setViewFactory(nullptr);
}
