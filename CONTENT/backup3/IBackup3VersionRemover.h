#pragma once
// The removal of old versions as the run engine calls it at the end of a backup run.
#include "IBackupCutUtil.h"

using IBackup3VersionRemover = IBackupCutUtil;
