#include "ShareMounter.h"

#include <QFile>

#include <unistd.h>

namespace platform {

ShareMounter::~ShareMounter() = default;

QString ShareMounter::toolPath(std::initializer_list<const char*> candidates)
{
    QString last;
    for (const char* candidate : candidates) {
        last = QString::fromLatin1(candidate);
        if (::access(QFile::encodeName(last).constData(), X_OK) == 0)
            return last;
    }
    return last;
}

} // namespace platform
