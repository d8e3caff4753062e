#pragma once
// The alert that asks whether a backup goes on into the disk image found at a new destination:
// "Use Existing" (the default), Cancel, or "Create New" (the found image is renamed). The
// application installs it as the disk image's rename question.
#include "IDiskImage.h"

IDiskImage::RenameButton runDiskImageRenameAlert(const QString& text);
