/*
 * Keeps the changes a request makes to the environment and merges them with our own variables into
 * the child's entry list.
 */
#include "ProcessRequest.h"

#include "ProcessRunner.h"

#include <QSet>

#include <unistd.h>

namespace platform {

ProcessRequest::ProcessRequest(const QString& program, const QStringList& arguments)
    : program(program)
    , arguments(arguments)
{
}

ProcessRequest& ProcessRequest::setEnv(const QString& name, const QString& value)
{
    // Taking the name out of the other collection lets the later of setEnv and unsetEnv win.
    environmentUnset.removeAll(name);
    environmentSet.insert(name, value);
    return *this;
}

ProcessRequest& ProcessRequest::unsetEnv(const QString& name)
{
    environmentSet.remove(name);
    if (!environmentUnset.contains(name))
        environmentUnset.append(name);
    return *this;
}

QByteArrayList ProcessRequest::environmentForChild() const
{
    QSet<QByteArray> dropped;
    for (const QString& name : environmentUnset)
        dropped.insert(name.toLocal8Bit());
    // Names being set are dropped too, or the child would get two entries: with PATH set to /bin,
    // our PATH is skipped and PATH=/bin appended below.
    for (auto it = environmentSet.cbegin(); it != environmentSet.cend(); ++it)
        dropped.insert(it.key().toLocal8Bit());

    QByteArrayList entries;
    if (inheritEnvironment && environ) {
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            const qsizetype eq = entry.indexOf('=');
            // Skips entries without a usable name: "FOO" gives -1, "=x" gives 0.
            if (eq <= 0)
                continue;
            if (!dropped.contains(entry.left(eq)))
                entries.append(entry);
        }
    }
    // Added after the filtering, so a name put directly into both fields is still set.
    for (auto it = environmentSet.cbegin(); it != environmentSet.cend(); ++it)
        entries.append(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
    return entries;
}

QString ProcessRequest::commandLineForLog() const
{
    return ProcessRunner::commandLineForLog(program, arguments);
}

} // namespace platform
