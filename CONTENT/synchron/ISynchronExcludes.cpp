// ISynchron: the exclude path list (paths the user unchecked) and the rsync rule file written from it
// before a run. A synchronisation project keeps paths relative to its two folders; a clone project
// keeps full paths on the source, which begin with the source's folder.
#include "ISynchron.h"

#include "CBFileNameCodec.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Whether the entry is the path itself or lies below it (whole path components).
bool isPathOrBelow(const QString& entry, const QString& path)
{
    if (entry == path)
        return true;
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    return entry.startsWith(prefix);
}

// By the very bytes of the name: an entry whose name is not UTF-8 is there too.
bool existsAt(const QString& path)
{
    struct stat status {};
    return !path.isEmpty() && ::lstat(fileNameToBytes(path).constData(), &status) == 0;
}

QString joined(const QString& folder, const QString& entry)
{
    QString relative = entry;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

} // namespace

void ISynchron::addPathToExcludePathList(const QString& path)
{
    if (path.isNull() || m_excludePathList.contains(path))
        return;
    // The new entry takes the place of the paths below it.
    removePathesFromExcludePathListWithPrefix(path);
    m_excludePathList.append(path);
    m_bModified = true;
}

void ISynchron::removePathFromExcludePathList(const QString& path)
{
    if (path.isNull())
        return;
    const qsizetype index = m_excludePathList.indexOf(path);
    if (index < 0)
        return;
    m_excludePathList.removeAt(index);
    m_bModified = true;
}

void ISynchron::removePathesFromExcludePathListWithPrefix(const QString& prefix)
{
    if (prefix.isEmpty())
        return;
    const qsizetype removed =
        m_excludePathList.removeIf([&prefix](const QString& entry) { return isPathOrBelow(entry, prefix); });
    if (removed > 0)
        m_bModified = true;
}

bool ISynchron::isPathInExcludePathList(const QString& path) const
{
    return !path.isNull() && m_excludePathList.contains(path);
}

bool ISynchron::isPathChildInExcludePathList(const QString& path) const
{
    if (path.isNull())
        return false;
    const QString prefix = path + QLatin1Char('/');
    for (const QString& entry : m_excludePathList) {
        if (entry.startsWith(prefix))
            return true;
    }
    return false;
}

void ISynchron::validateExcludePathList()
{
    if (m_excludePathList.isEmpty())
        return;
    // An entry can be missed only where both sides are there to look: while a side is not mounted
    // where the project says (or its folder is not there), every entry stays.
    const QString first = m_firstLocation ? m_firstLocation->getContentPathVerify(true) : QString();
    const QString second = m_secondLocation ? m_secondLocation->getContentPathVerify(true) : QString();
    if (first.isEmpty() || second.isEmpty() || !QFileInfo(first).isDir() || !QFileInfo(second).isDir())
        return;
    const bool clone = m_syncType == kSyncTypeClone;
    const qsizetype removed = m_excludePathList.removeIf([&](const QString& entry) {
        // A clone's entry is a full path on the source; on the destination it lies at the same
        // place below the destination's folder. One not below the source's folder as it is
        // mounted now names another place: it stays.
        QString relative = entry;
        if (clone) {
            if (!isPathOrBelow(entry, first))
                return false;
            relative = entry.mid(first == QLatin1String("/") ? 0 : first.size());
        }
        return !existsAt(joined(first, relative)) && !existsAt(joined(second, relative));
    });
    if (removed > 0)
        m_bModified = true;
}

RsyncExcludeRules::Rules ISynchron::customExcludeRules() const
{
    // Every entry as a path anchored at the top of the transfer.
    const QString firstFolderPath = firstFolder();
    QStringList anchored;
    for (const QString& entry : m_excludePathList) {
        if (entry.isEmpty())
            continue;
        if (m_syncType == kSyncTypeClone && !firstFolderPath.isEmpty() && firstFolderPath != QLatin1String("/")
            && (entry == firstFolderPath || entry.startsWith(firstFolderPath + QLatin1Char('/')))) {
            // The source folder itself is no rule.
            if (entry.size() > firstFolderPath.size() + 1)
                anchored << entry.mid(firstFolderPath.size());
            continue;
        }
        anchored << (entry.startsWith(QLatin1Char('/')) ? entry : QLatin1Char('/') + entry);
    }
    RsyncExcludeRules::Rules rules = RsyncExcludeRules::rulesForPaths(anchored, QStringLiteral("/"));
    for (const QString& rule : filterExcludeRules()) {
        rules.fileText += rule.toUtf8() + '\n';
        ++rules.count;
    }
    return rules;
}

QStringList ISynchron::filterExcludeRules() const
{
    QStringList rules;
    if (m_syncType != kSyncTypeSynchron)
        return rules;
    if (isExcludeFinderData()) {
        for (const char* name : {".DS_Store", "._*", ".Trashes", ".Spotlight-V100", ".fseventsd", ".directory", ".Trash-*"})
            rules << QStringLiteral("- ") + QLatin1String(name);
    }
    if (isExcludeApplications()) {
        // An application bundle is a folder; launchers and AppImages are files.
        for (const char* name : {"*.app/", "*.desktop", "*.AppImage"})
            rules << QStringLiteral("- ") + QLatin1String(name);
    }
    return rules;
}

QStringList ISynchron::switchExcludeArguments() const
{
    QStringList arguments;
    if (m_syncType != kSyncTypeSynchron)
        return arguments;
    if (isExcludeInvisible())
        arguments << QStringLiteral("--exclude=.*");
    if (isExcludeByPattern() && !m_nsExcludePattern.isEmpty()) {
        QString text = m_nsExcludePattern;
        text.replace(QLatin1Char('|'), QLatin1Char('\n'));
        for (QString piece : text.split(QLatin1Char('\n'))) {
            qsizetype start = 0;
            while (start < piece.size() && piece.at(start).isSpace())
                ++start;
            piece = piece.mid(start);
            if (!piece.isEmpty())
                arguments << QStringLiteral("--exclude=%1").arg(piece);
        }
    }
    return arguments;
}

bool ISynchron::saveCustomExcludesIntoTmpFileForPass(qint64 pass)
{
    RsyncExcludeRules::Rules rules = customExcludeRules();
    if (m_syncType == kSyncTypeSynchron) {
        // The paths the user left out stay as they are on the receiving side too: a run that
        // deletes excluded files must not delete these.
        QStringList protect;
        for (const QByteArray& line : rules.fileText.split('\n'))
            if (line.startsWith("- /"))
                protect << QStringLiteral("--filter=P ") + fileNameFromBytes(line.mid(2));
        const QString excludeArgument = QStringLiteral("--exclude=- /");
        for (const QString& argument : std::as_const(rules.arguments))
            if (argument.startsWith(excludeArgument))
                protect << QStringLiteral("--filter=P ") + argument.mid(excludeArgument.size() - 1);
        rules.arguments << protect;
    }
    if (m_syncType == kSyncTypeSynchron && m_direction == kSyncDirectionBoth) {
        // What the pass leaves to the other one, each by its very bytes and anchored at the top of
        // the transfer; a two-way pass deletes nothing, so these need no protection, and the
        // command line stays short however many there are.
        QStringList kept;
        for (const QByteArray& entry : std::as_const(_passKept.pass[pass == 1 ? 1 : 0]))
            kept << QLatin1Char('/') + fileNameFromBytes(entry);
        const RsyncExcludeRules::Rules keptRules = RsyncExcludeRules::rulesForPaths(kept, QStringLiteral("/"));
        rules.fileText += keptRules.fileText;
        rules.arguments += keptRules.arguments;
        rules.count += keptRules.count;
    }
    return saveCustomExcludeRules(rules);
}
