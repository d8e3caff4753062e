#include "RsyncExcludeRules.h"

#include "CBFileNameCodec.h"
#include "ICommon.h"

#include <QFile>
#include <QSet>

namespace {
const QString kExcludePrefix = QStringLiteral("- ");
}

QString RsyncExcludeRules::ruleForPath(const QString& excludedPath, const QString& sourceFolder)
{
    if (excludedPath.isEmpty() || sourceFolder.isEmpty())
        return QString();

    // The folder as a prefix without its final slashes ("/" stays "/").
    QString folder = sourceFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    if (!excludedPath.startsWith(prefix) || excludedPath.size() == prefix.size())
        return QString();
    const QString relative = excludedPath.mid(prefix.size());

    // rsync's transfer starts at the folder's contents when it is given with a final "/", else at
    // the folder itself.
    QString anchored = QStringLiteral("/");
    if (!sourceFolder.endsWith(QLatin1Char('/')))
        anchored += folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1Char('/');
    anchored += relative;
    return kExcludePrefix + shieldingCharactersForRsyncExcludeList(anchored);
}

QString RsyncExcludeRules::ruleForPattern(const QString& pattern)
{
    return pattern.isEmpty() ? QString() : kExcludePrefix + pattern;
}

bool RsyncExcludeRules::fitsOnLine(const QString& rule)
{
    // rsync ends a line of a rule file at either character.
    return !rule.contains(QLatin1Char('\n')) && !rule.contains(QLatin1Char('\r'));
}

RsyncExcludeRules::Rules RsyncExcludeRules::rulesForPaths(const QStringList& excludedPaths,
                                                          const QString& sourceFolder)
{
    Rules rules;
    QSet<QString> seen;
    for (const QString& path : excludedPaths) {
        const QString rule = ruleForPath(path, sourceFolder);
        if (rule.isEmpty() || seen.contains(rule))
            continue;
        seen.insert(rule);
        ++rules.count;
        if (fitsOnLine(rule)) {
            // A name that is not UTF-8 goes as its very bytes.
            rules.fileText += fileNameToBytes(rule);
            rules.fileText += '\n';
        } else {
            rules.arguments << QStringLiteral("--exclude=") + rule;
        }
    }
    return rules;
}
