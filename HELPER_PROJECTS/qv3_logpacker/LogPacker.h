#pragma once
// Packs the closed full logs of a logs folder: every "log_<date>.txt" becomes "log_<date>.tgz" (a
// gzip-compressed tar holding the one file), written by the given tar tool under a hidden name,
// checked by listing it, then renamed into place; only then is the text file removed. A log whose
// packed file exists already, or that the tool cannot pack, stays as it is. Other files (the session
// log, packed logs, anything else) are never touched.
#include <QString>
#include <QStringList>

namespace logpacker {

struct Result {
    QStringList packed; // names of the text logs that were packed and removed
    QStringList failed; // names of the text logs left as they were after an error
};

Result packFolder(const QString& tarTool, const QString& folder);

} // namespace logpacker
