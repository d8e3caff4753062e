// Restoring an archive project: the selected archive, or the chain of an incremental one, back
// through the tools that built it (the cat tool for volume sets, openssl, tar), whole or in part,
// to the places the items came from or into a folder.
//
// tar never reads a folder or an option out of a file: each folder goes to it as a "-C" argument
// of its own, and the members to restore into it as a NUL-ended list read verbatim, without
// unquoting and without wildcards. So every name, whatever bytes it holds, names exactly itself.
// A list that cannot be written fails the step; nothing falls back to restoring the whole archive.
// A whole restore names the catalogue's items too: the catalogue's history says what each archive
// of a chain gives back, unless the user chose not to use it. A restore of chosen items hands the
// runner what it asked for, so that a name of a hard-linked file that an older archive holds as a
// link to a name not asked for is brought back by a second pass (CBHardLinkRestore.h).
#include "CBackup.h"
#include "CBackupItem.h"

#include "CBArchiveFileName.h"
#include "CBArchiveTools.h"
#include "CBFileNameCodec.h"
#include "CBackupContainer.h"
#include "IBackup.h"
#include "ICommon.h"
#include "IPathUtil.h"
#include "IProcessCard.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"
#include "QVSharedCodes.h"

#include "platform/FileOwner.h"
#include "platform/OwnerHandover.h"
#include "platform/SecretWipe.h"
#include "platform/UserAccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CBackup", text); }

// The members of one "-C" group of a restore: names of items alone, and names of trees (an item
// with everything the archive holds below it).
struct MemberGroup {
    QString folder;
    QList<QByteArray> items;
    QList<QByteArray> trees;
    bool isEmpty() const { return items.isEmpty() && trees.isEmpty(); }
};

} // namespace

QString CBackup::writeRestoreMemberList(const QList<QByteArray>& members)
{
    const QByteArray name = CBackupContainer::tempName(IPathUtil::getTmpFolderPath_utf8());
    if (name.isEmpty())
        return {};
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    QByteArray bytes;
    for (const QByteArray& member : members)
        bytes += member + '\0';
    qsizetype done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    const QString path = QFile::decodeName(name);
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

namespace {

// The folder "-C" sends tar into: absolute, so that no folder can be taken for an option. A
// relative folder is refused (empty): nothing is restored relative to the program's working folder.
QString restoreFolder(const QString& folder)
{
    if (folder.isEmpty())
        return QStringLiteral("/");
    if (!folder.startsWith(QLatin1Char('/')))
        return QString();
    return QDir::cleanPath(folder);
}

// A "-C" element switches the folder only when an absolute folder follows it; otherwise it is a
// member of that name (a source or file literally named "-C").
bool isFolderMarker(const QStringList& list, qsizetype i)
{
    return list.at(i) == QLatin1String("-C") && i + 1 < list.size() && list.at(i + 1).startsWith(QLatin1Char('/'));
}

// An item's name in an archive: its whole path in a long-path archive, else its path from the
// folder that holds its source.
QByteArray memberName(const CBackupItem& item, bool longPath)
{
    return fileNameToBytes(longPath ? item.getAbsolutePath() : item.getPath());
}

// The first archive up to bound whose history marks an item below items as a folder (found: the
// first one found so far, or -1). Archives are built one after another: from the first archive
// that marks folders on, every archive records its items' kinds, also one that holds only files.
int firstMarkedArchive(const CBackupItemsContainer& items, int bound, int found)
{
    for (qsizetype i = 0; i < items.count() && found != 0; ++i) {
        const CBackupItem& item = *items.childAt(i);
        for (const CBIHistoryState& entry : item.history()) {
            const int k = int(entry.archiveIndex);
            if (k > bound || (found >= 0 && k >= found))
                break;
            if (entry.state & cbhsFolder) {
                found = k;
                break;
            }
        }
        found = firstMarkedArchive(item, bound, found);
    }
    return found;
}

// A step of a chain and the archives that follow it in the chain. The newest kind of each name
// wins: an archive whose item a later archive of the chain holds as another kind (a folder that
// became a file or a link, a file or a link that became a folder) gives it back no more, nor what
// lay below a folder there. tar could not put a file where an older folder stands, and a link
// extracted first would lead the later folder's items out of the restore's folder.
struct ChainStep {
    quint16 archive = 0;
    int last = 0; // the chain's last archive; the step's own archive when it is no chain
    // Per archive from the step's own to the last: whether its history records which items are
    // folders (archives built before that was recorded hold no such mark).
    std::vector<bool> recordsKinds;

    enum class Kind { Unknown, Folder, Other };
    Kind kindIn(const CBackupItem& item, quint16 k) const
    {
        if (CBackup::isHeldAsFolder(item, k))
            return Kind::Folder;
        const size_t at = size_t(k - archive);
        return at < recordsKinds.size() && recordsKinds[at] ? Kind::Other : Kind::Unknown;
    }

    enum class Older { Take, SkipItself, SkipTree };
    // What the step takes of the item.
    Older olderCopy(const CBackupItem& item) const
    {
        if (last <= int(archive) || !item.isInsertedInArchive(archive))
            return Older::Take;
        const Kind then = kindIn(item, archive);
        if (then == Kind::Unknown)
            return Older::Take;
        for (int j = int(archive) + 1; j <= last; ++j) {
            if (!item.isInsertedInArchive(quint16(j)))
                continue;
            const Kind later = kindIn(item, quint16(j));
            if (later != Kind::Unknown && later != then)
                return then == Kind::Folder ? Older::SkipTree : Older::SkipItself;
        }
        return Older::Take;
    }
};

// Whether the history puts the item and everything below it into the archive, none of it superseded
// by a later kind of the chain; named grows by the named items of the tree.
bool treeInArchive(const CBackupItem& item, const ChainStep& step, bool longPath, qint64& named)
{
    if (!item.isInsertedInArchive(step.archive) || step.olderCopy(item) != ChainStep::Older::Take)
        return false;
    if (!memberName(item, longPath).isEmpty())
        ++named;
    for (qsizetype i = 0; i < item.count(); ++i)
        if (!treeInArchive(*item.childAt(i), step, longPath, named))
            return false;
    return true;
}

// The members of a whole restore from one source or folder: the item and everything below it,
// parents first. With history data only the items the history puts into the archive: one left out
// is left out with everything below it. count grows by the items named, inArchive by those of them
// the history puts into the archive, superseded by those a later kind of the chain leaves out.
void appendWholeMembers(const CBackupItem& item, const ChainStep& step, bool useHistory, bool longPath,
                        MemberGroup& group, qint64& count, qint64& inArchive, qint64& superseded)
{
    const ChainStep::Older older = step.olderCopy(item);
    if (older == ChainStep::Older::SkipTree) {
        ++superseded;
        return;
    }
    const bool placed = item.isInsertedInArchive(step.archive);
    if (useHistory && !placed)
        return;
    const QByteArray member = memberName(item, longPath);
    // tar tries every member of the archive against every name it is given: a tree the archive
    // holds whole goes by one name, so a restore of a large full archive stays quick.
    qint64 named = 0;
    if (useHistory && !member.isEmpty() && treeInArchive(item, step, longPath, named)) {
        group.trees << member;
        count += named;
        inArchive += named;
        return;
    }
    if (older == ChainStep::Older::SkipItself) {
        ++superseded;
    } else if (!member.isEmpty()) {
        group.items << member;
        ++count;
        if (placed)
            ++inArchive;
    }
    for (qsizetype i = 0; i < item.count(); ++i)
        appendWholeMembers(*item.childAt(i), step, useHistory, longPath, group, count, inArchive, superseded);
}

// Whether something below the item is superseded by a later kind of the chain.
bool holdsSuperseded(const CBackupItem& item, const ChainStep& step)
{
    for (qsizetype i = 0; i < item.count(); ++i) {
        const CBackupItem& child = *item.childAt(i);
        if (step.olderCopy(child) != ChainStep::Older::Take || holdsSuperseded(child, step))
            return true;
    }
    return false;
}

} // namespace

bool CBackup::isHeldAsFolder(const CBackupItem& item, quint16 archiveIndex)
{
    if (item.stateAtArchive(archiveIndex) & cbhsFolder)
        return true;
    // Without the mark a folder shows by what the archive holds below it.
    for (qsizetype i = 0; i < item.count(); ++i)
        if (item.childAt(i)->isInsertedInArchive(archiveIndex))
            return true;
    return false;
}

int CBackup::firstArchiveRecordingKinds(int bound) const
{
    return firstMarkedArchive(*this, bound, -1);
}

bool CBackup::isFileHeldOnce(const CBackupItem* item, const QString& member, bool longPath, quint16 archiveIndex,
                             QSet<QString>& asked) const
{
    // A folder of the archive, also one that is another kind today, goes with all it holds.
    if (!item || item->isFolder() || !item->isInsertedInArchive(archiveIndex) || isHeldAsFolder(*item, archiveIndex))
        return false;
    // A name asked for twice (into two folders) is wanted twice.
    if (asked.contains(member))
        return false;
    asked.insert(member);
    if (longPath)
        return true;
    // Members are named from their source's folder: two sources of one name share their members'
    // names.
    const QString top = member.section(QLatin1Char('/'), 0, 0);
    qsizetype sources = 0;
    for (qsizetype i = 0; i < count(); ++i)
        sources += QFileInfo(childAt(i)->getAbsolutePath()).fileName() == top ? 1 : 0;
    return sources == 1;
}

const CBackupItem* CBackup::catalogueItemOfMember(const QString& member, bool longPath) const
{
    if (member.isEmpty())
        return nullptr;
    if (longPath)
        return itemAtAbsolutePath(member.startsWith(QLatin1Char('/')) ? member : QLatin1Char('/') + member);
    // A member relative to its source's folder: its first component names the source.
    const qsizetype slash = member.indexOf(QLatin1Char('/'));
    const QString top = slash < 0 ? member : member.left(slash);
    for (qsizetype i = 0; i < count(); ++i) {
        const QString absolute = childAt(i)->getAbsolutePath();
        if (QFileInfo(absolute).fileName() != top)
            continue;
        if (const CBackupItem* item = itemAtAbsolutePath(slash < 0 ? absolute : absolute + member.mid(slash)))
            return item;
    }
    return nullptr;
}

bool CBackup::catalogueHoldsMember(const QString& member, bool longPath) const
{
    return catalogueItemOfMember(member, longPath) != nullptr;
}

bool CBackup::isArchiveFileLongPath(const QString& name)
{
    if (name.isNull())
        return false;
    return archiveFileNameParse(name).value(QLatin1String(cnsArcLongPath)).toBool();
}

bool CBackup::isArchiveFileIncremental(const QString& name)
{
    if (name.isNull())
        return false;
    const std::optional<CBArchiveNameInfo> info = archiveFileNameInfo(name);
    return info && info->methodPrefix == QLatin1String("incr");
}

QStringList CBackup::restoreTarArguments(const QString& tarTool, bool compressed, const QString& archiveFile,
                                         const QList<RestoreGroup>& groups, bool endsAtLastMember)
{
    QStringList arguments{tarTool, compressed ? QStringLiteral("-xzvvf") : QStringLiteral("-xvvf")};
    if (!archiveFile.isEmpty())
        arguments << archiveFile;
    arguments << QStringLiteral("--no-wildcards") << QStringLiteral("--no-unquote") << QStringLiteral("--null")
              << QStringLiteral("--verbatim-files-from");
    // Before the folders: a second pass over the archive that takes tar's options up to them
    // (CBHardLinkRestore.h) stops early too.
    if (endsAtLastMember)
        arguments << QStringLiteral("--occurrence");
    // Recursion is set before each list: it holds for the names that follow it.
    for (const RestoreGroup& group : groups) {
        arguments << QStringLiteral("-C") << group.folder;
        if (!group.itemList.isEmpty())
            arguments << QStringLiteral("--no-recursion") << QStringLiteral("-T") << group.itemList;
        if (!group.treeList.isEmpty())
            arguments << QStringLiteral("--recursion") << QStringLiteral("-T") << group.treeList;
    }
    return arguments;
}

int CBackup::restoreBegining(const QString& targetFolder, const std::optional<QStringList>& arguments,
                             bool fromSelectedArchive)
{
    const StartUnderWay underWay;
    auto* runner = dynamic_cast<IBackup*>(m_runner.get());
    if (!runner)
        return 0;
    // The lists of a restore come from the whole catalogue, never from a part of it.
    if (m_loadLevel == cbllTopLevel || isCatalogueDamaged())
        reload();
    if (refuseDamagedCatalogue()) {
        runner->setInProcess(false, cboNone);
        return 0;
    }
    runner->setInProcess(true, cboRestoring);
    if (!m_lastBuiltDate.isValid()) {
        runner->setInProcess(false, cboRestoring);
        return 0;
    }
    const int selected = m_selectedArchiveIndex;
    if (isArchiveFileIncremental(m_selectedArchiveName) && !fromSelectedArchive) {
        int count = 0;
        const int first = m_firstArchOfSelectedRun;
        if (first >= 0 && first <= selected) {
            for (int i = first; i <= selected; ++i) {
                const int r = restore(i, targetFolder, arguments, i == selected ? 3 : 1, unsigned(count), false);
                if (r == -1) {
                    count = 0;
                    break;
                }
                if (r > 0)
                    ++count;
            }
        }
        runner->run();
        runner->setCurrentPassword(QString());
        if (count == 0 && runner->cmdVectorSize() == 0)
            runner->setInProcess(false, cboRestoring);
        return count;
    }
    const int r = restore(selected, targetFolder, arguments, 0, 0, true);
    if (r == -1) {
        runner->setInProcess(false, cboRestoring);
        return 0;
    }
    return 1;
}

int CBackup::restore(int archiveIndex, const QString& targetFolder, const std::optional<QStringList>& arguments,
                     quint8 chainFlags, unsigned int stepIndex, bool startNow)
{
    auto* runner = dynamic_cast<IBackup*>(m_runner.get());
    const QString archiveName = archiveIndex >= 0 && archiveIndex < int(m_archives.size())
        ? m_archives[size_t(archiveIndex)].name
        : QString();
    const bool longPath = isArchiveFileLongPath(archiveName);
    if (!runner || archiveIndex < 0)
        return 0;

    CBArchivePath where = archiveIndex < int(m_archives.size()) ? m_archives[size_t(archiveIndex)] : CBArchivePath();
    if (where.deviceType != 2 && where.url.isNull()) {
        where.pathFromMountPoint = m_location->getPathFromMountPoint();
        where.url = m_location->getURLStr();
        where.deviceType = m_location->getDeviceType();
    }
    m_nTarRunning = std::max(m_nTarRunning, -1) + 1;

    QStringList listFiles;
    auto fail = [&]() {
        for (const QString& file : listFiles)
            QFile::remove(file);
        // A question that the quit closed ended the restore: the user's choice, no failure.
        runner->processMessage(QVOpenQuestions::isClosing()
                                   ? tr("Terminated by user")
                                   : tr("Failed to start restoration of backup \"%1\"...").arg(m_name),
                               kOptRunStatusLogNow);
        m_nTarRunning = std::max(m_nTarRunning, 1) - 1;
        return -1;
    };

    const QString target = targetFolder.isEmpty() ? QString() : restoreFolder(targetFolder);
    if (!targetFolder.isEmpty() && target.isEmpty()) {
        runner->processMessage(tr("A restore needs a whole folder path, not \"%1\"").arg(targetFolder),
                               kOptRunLogWindowNow);
        return fail();
    }
    // A step of a chain leaves out what a later archive of the chain holds as another kind.
    ChainStep step;
    step.archive = quint16(archiveIndex);
    step.last = (chainFlags & 1) && m_selectedArchiveIndex > archiveIndex ? m_selectedArchiveIndex : archiveIndex;
    // Not only the sources: an archive that holds a source as a file, and none as a folder, records
    // kinds too once an earlier one did.
    const int recording = step.last > archiveIndex ? firstArchiveRecordingKinds(step.last) : -1;
    for (int k = archiveIndex; k <= step.last; ++k)
        step.recordsKinds.push_back(recording >= 0 && k >= recording);
    qint64 superseded = 0;
    // Nothing of this archive is wanted: the chain goes on without a step of it.
    auto nothing = [&]() {
        m_nTarRunning = std::max(m_nTarRunning, 1) - 1;
        return 0;
    };
    QList<MemberGroup> groups;
    bool whole = false;
    // Whether every name asked for is a file that this archive holds once: tar can then stop reading
    // once it has them all, instead of reading (and decompressing) the archive to its end.
    bool onlyFilesHeldOnce = chainFlags == 0;
    QSet<QString> asked;
    qint64 count = 0;
    // Of the members asked for, those the catalogue has in this archive: tar must bring back at
    // least these.
    qint64 expected = 0;
    if (arguments && !arguments->isEmpty()) {
        MemberGroup current{target.isEmpty() ? QStringLiteral("/") : target, {}, {}};
        const QStringList& list = *arguments;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString& element = list.at(i);
            if (element.isNull())
                continue;
            if (isFolderMarker(list, i)) {
                const QString folder = list.at(++i);
                count += 2;
                // A long-path archive holds whole paths: they all go below the one target.
                if (longPath)
                    continue;
                if (!current.isEmpty())
                    groups << current;
                current = MemberGroup{restoreFolder(folder), {}, {}};
                continue;
            }
            const CBackupItem* item = catalogueItemOfMember(element, longPath);
            if (item && step.olderCopy(*item) != ChainStep::Older::Take) {
                ++superseded;
                continue;
            }
            // Below it a later archive of the chain holds a name as another kind: this archive's
            // items of the tree are named one by one, without those.
            if (item && step.last > archiveIndex && holdsSuperseded(*item, step)) {
                appendWholeMembers(*item, step, true, longPath, current, count, expected, superseded);
                onlyFilesHeldOnce = false;
                continue;
            }
            current.trees << fileNameToBytes(element);
            // The extended-attribute companion only where the archive was made with one.
            const QString companion = ICommon::attrFileNameFromFilePath(element);
            const bool withCompanion = catalogueHoldsMember(companion, longPath);
            if (withCompanion)
                current.trees << fileNameToBytes(companion);
            count += 1;
            // A folder the history puts whole into this archive gives back all it holds there, as
            // in a whole restore: tar must bring back every item of it.
            qint64 named = 0;
            if (item && treeInArchive(*item, step, longPath, named))
                expected += named;
            else if (item && item->isInsertedInArchive(quint16(archiveIndex)))
                ++expected;
            onlyFilesHeldOnce = onlyFilesHeldOnce && isFileHeldOnce(item, element, longPath, quint16(archiveIndex), asked)
                && (!withCompanion
                    || isFileHeldOnce(catalogueItemOfMember(companion, longPath), companion, longPath,
                                      quint16(archiveIndex), asked));
        }
        if (!current.isEmpty())
            groups << current;
        if (groups.isEmpty() && superseded > 0)
            return nothing();
        if (groups.isEmpty())
            whole = true;
    } else {
        whole = true;
    }
    if (whole) {
        // The catalogue's items by name, a folder without what is below it unless the history puts
        // its whole tree into the archive: the catalogue (and its history, unless the user turned
        // it off) decides what this archive gives back. Each source goes back into the folder it
        // came from, unless a folder was chosen or the archive holds whole paths.
        const bool perSource = !longPath && target.isEmpty();
        count = 0;
        expected = 0;
        MemberGroup all{target.isEmpty() ? QStringLiteral("/") : target, {}, {}};
        for (qsizetype i = 0; i < this->count(); ++i) {
            const CBackupItem* source = childAt(i);
            MemberGroup own{restoreFolder(QFileInfo(source->getAbsolutePath()).path()), {}, {}};
            if (perSource && own.folder.isEmpty())
                continue;
            MemberGroup& group = perSource ? own : all;
            appendWholeMembers(*source, step, m_useHistoryData, longPath, group, count, expected, superseded);
            if (perSource && !own.isEmpty())
                groups << own;
        }
        if (!all.isEmpty())
            groups << all;
        if (groups.isEmpty() && superseded > 0)
            return nothing();
        if (groups.isEmpty()) {
            const QString text = m_useHistoryData
                ? tr("The catalogue's history puts no item into archive \"%1\" (\"Do not use history data\" "
                     "asks it for every item of the catalogue)")
                : tr("The catalogue has no item to restore from archive \"%1\"");
            runner->processMessage(text.arg(archiveName), kOptRunLogWindowNow);
            return fail();
        }
    }

    QList<RestoreGroup> tarGroups;
    for (const MemberGroup& group : groups) {
        RestoreGroup lists{group.folder, QString(), QString()};
        const std::pair<const QList<QByteArray>*, QString*> parts[] = {{&group.items, &lists.itemList},
                                                                       {&group.trees, &lists.treeList}};
        for (const auto& [names, list] : parts) {
            if (names->isEmpty())
                continue;
            *list = writeRestoreMemberList(*names);
            if (list->isEmpty())
                return fail();
            listFiles << *list;
        }
        tarGroups << lists;
    }
    for (const QString& file : listFiles)
        addTmpFile(file);
    if (!listFiles.isEmpty())
        m_filesFrom = listFiles.first();
    runner->setFullSize(double(count));

    const bool compressed = isFileCompressed(archiveName);
    const quint32 cipher = getCryptMethodFromFileName(archiveName);
    const bool split = extToSplittedArcCount(QFileInfo(archiveName).suffix()) != 0;
    if (IProcessCard* card = runner->card()) {
        card->set(taskRestore);
        if (cipher != 0)
            card->add(taskEncrypt);
        if (split)
            card->add(taskSplit);
    }

    QString password;
    if (cipher != 0) {
        const QString current = runner->getCurrentPassword();
        quint8 sum[16] = {};
        if (!current.isEmpty())
            IBackup::stringToMd5(current, sum);
        if (!current.isEmpty() && QByteArray(reinterpret_cast<const char*>(sum), 16) == m_passwordDigest) {
            password = current;
        } else {
            // Until the user answers, the status line says what the restore waits for.
            runner->processMessage(tr("Waiting for the password to restore \"%1\"...").arg(m_name), kOptStatusNow);
            password = runner->getRestorePasswordByUser();
            if (password.isEmpty())
                return fail();
            runner->setCurrentPassword(password);
        }
    }

    const QString tarTool = CBackupContainer::m_globalBackupContainer.getTarTool();
    std::optional<QStringList> stage1, stage2, stage3;
    long mainTask = 0;
    long archiveAt = 2;
    const bool endsAtLastMember = !whole && onlyFilesHeldOnce;
    if (!split && cipher == 0) {
        stage1 = restoreTarArguments(tarTool, compressed, QString(), tarGroups, endsAtLastMember);
    } else {
        const QStringList tar = restoreTarArguments(tarTool, compressed, QStringLiteral("-"), tarGroups, endsAtLastMember);
        QStringList decrypt = CBArchiveTools::opensslDecryptArguments(cipher);
        if (split) {
            const QString cat = CBackupContainer::m_globalBackupContainer.getCatTool();
            stage1 = cat.isEmpty() ? QStringList() : QStringList{cat};
            archiveAt = 1;
            if (cipher != 0) {
                decrypt.removeOne(QStringLiteral("-in"));
                stage2 = decrypt;
                stage3 = tar;
                mainTask = 2;
            } else {
                stage2 = tar;
                mainTask = 1;
            }
        } else {
            stage1 = decrypt;
            stage2 = tar;
            mainTask = 1;
            archiveAt = CBArchiveTools::kOpensslArchiveIndex;
        }
    }

    m_folderForRestore = target;
    runner->setExpectedMembersOfNextStep(expected);
    // Members the user chose: a name of a hard-linked file among them whose content the archive
    // holds under a name not asked for is brought back after the step.
    if (!whole) {
        auto request = std::make_shared<QList<hardlinkrestore::RequestGroup>>();
        for (const MemberGroup& group : groups)
            request->append(hardlinkrestore::RequestGroup{group.folder, group.items, group.trees});
        runner->setRequestOfNextStep(std::move(request));
    }
    if (startNow) {
        runner->startTar(stage1, stage2, stage3, mainTask, toRestore, chainFlags, long(stepIndex), archiveAt, where);
    } else {
        runner->prepareForTar(stage1, stage2, stage3, mainTask, toRestore, chainFlags, long(stepIndex), archiveAt,
                              where);
        // The step keeps its password: the run's may be gone by the time it starts.
        if (!password.isEmpty() && !runner->steps().empty()) {
            QByteArray bytes = password.toUtf8();
            runner->steps().back().setArchivePassword(bytes);
            platform::wipeSecret(bytes);
        }
    }
    platform::wipeSecret(password);
    return int(count);
}

bool CBackup::postRestoreProcessing(const QString& archivePath, quint8 status)
{
    if (g_appClosing.load())
        return false;
    QString display = QFileInfo(archivePath).fileName();
    if (extToSplittedArcCount(QFileInfo(display).suffix()) != 0)
        display = withoutLastExtension(display) + QStringLiteral(".*");
    QString text;
    bool result = true;
    if (status & wesTerminateByUser) {
        text = tr("Terminated by user");
    } else if (status == wesClear) {
        text = tr("Restoration from archive \"%1\" has succeeded").arg(display) + QLatin1Char('\n');
    } else if ((status & wesWarnings) && !(status & wesErrors)) {
        text = tr("Restoration from archive \"%1\" has been completed with warnings or errors...").arg(display)
            + QLatin1Char('\n');
    } else {
        text = tr("Restoration from archive \"%1\" has failed").arg(display) + QLatin1Char('\n');
        result = false;
    }
    m_runner->processMessage(text, kOptRunStatusLogNow);
    m_runner->setInProcess(false, cboRestoring);
    return result;
}

void CBackup::handRestoreFolderToUser()
{
    const QString folder = m_folderForRestore;
    if (folder.isEmpty() || folder == QLatin1String("/") || !m_useAdminRights)
        return;
    // Only a folder of the user's own: a restore into a system folder never hands that to them.
    const uid_t user = platform::UserAccount::realUserId();
    uid_t owner = 0;
    gid_t group = 0;
    if (!platform::FileOwner::get(folder, &owner, &group) || owner != user)
        return;
    if (::geteuid() == 0)
        platform::OwnerHandover::handTree(folder, user, platform::UserAccount::realGroupId());
    else
        IPathUtil::fixOwnerForDirectory(folder);
}
