// ISynchronProcController: the checks of both sides before a run reads or writes anything. Each side
// lies on the volume its location names (mount point and UUID, as a backup checks its destination),
// the two sides are neither one folder nor one inside the other (after links are resolved), and an
// empty source never empties or fills the other side unasked. Every run passes them: a
// synchronisation, both ways of cloning and an analysis.
// Before a two-way run both sides are listed, so that each pass leaves alone what the side it writes
// holds newer and rsync's update rule would not spare (a link, an entry of another kind).
#include "ISynchronProcController.h"

#include "ISynchron.h"
#include "ISynchronRunPrompter.h"

#include "CBFileNameCodec.h"
#include "IBackup3DestinationCheck.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"
#include "SynchronNewerEntries.h"

#include "CVolumeMounter.h"
#include "ProcessRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Entries counted on the side an empty source would change; more are not worth the walk.
constexpr qint64 kMaxCountedEntries = 100000;

// The rooted helper answers at most 16 MiB of a tool's output: a listing as large may have been cut.
constexpr qsizetype kLargestWholeListing = (16 << 20) - 4096;

// The folder with every link and ".." resolved; the cleaned path when it does not exist.
QString resolvedFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

bool isInside(const QString& inner, const QString& outer)
{
    if (outer == QLatin1String("/"))
        return inner != outer;
    return inner.startsWith(outer + QLatin1Char('/'));
}

bool sameDevice(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev;
}

// The top-level entries of a readable folder, a volume's own "lost+found" left out; -1 when the
// folder cannot be read (which proves nothing about its content).
qint64 topEntries(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return -1;
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("lost+found"));
    return names.size();
}

// What a run copies from the folder, up to the limit: every entry below it that is no folder (files,
// links, which are copied as links, and the rest), a volume's own "lost+found" left out. Names are
// taken by their bytes, so that a folder whose name is not UTF-8 is counted too.
qint64 entriesBelow(const QString& folder)
{
    qint64 count = 0;
    std::vector<QByteArray> pending{fileNameToBytes(folder)};
    bool top = true;
    while (!pending.empty() && count < kMaxCountedEntries) {
        const QByteArray path = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            continue;
        const QByteArray prefix = path.endsWith('/') ? path : path + '/';
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || (top && std::strcmp(name, "lost+found") == 0))
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status {};
                isFolder = ::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
            }
            if (isFolder)
                pending.push_back(prefix + name);
            else
                ++count;
        }
        ::closedir(dir);
        top = false;
    }
    return std::min(count, kMaxCountedEntries);
}

} // namespace

ISynchronRunPrompter* ISynchronProcController::prompter() const
{
    return _prompter ? _prompter : ISynchronRunPrompter::shared();
}

QList<ISynchronProcController::RunSide> ISynchronProcController::runSides() const
{
    ISynchron* project = m_synchron;
    RunSide first{project->firstLocation(), project->firstFolder(), true};
    RunSide second{project->secondLocation(), project->secondFolder(), false};
    // A clone reads its first side and writes its second; a synchronisation (and its analysis) as
    // its direction says; both ways, each side is read and written, the first named the source.
    if (project->synchronType() == kSyncTypeSynchron && project->direction() == kSyncDirectionSecondToFirst)
        std::swap(first.isSource, second.isSource);
    return {first, second};
}

bool ISynchronProcController::refuseRun(const QString& text, const QString& detail)
{
    if (_refusalText.isEmpty())
        _refusalText = text;
    for (const QString& line : {text, detail}) {
        if (line.isEmpty())
            continue;
        // An analysis speaks only through its own window, which says that it failed; the log window
        // tells why.
        if (m_synchron->isInState(kSyncOperationAnalyze))
            QVRouteMessage(line, kOptRunLogWindowNow, m_synchron);
        else
            message(line, kOptRunLogWindowNow);
    }
    // A refusal is a failure of the run, never the user's stop.
    _parser.addProcessStatus(wesErrors);
    return false;
}

bool ISynchronProcController::isSideOnItsVolume(const RunSide& side)
{
    if (!side.location || side.location->isBDI() || side.folder.isEmpty())
        return true;
    IBackup3DestinationCheck::Volume volume;
    QString why;
    const IBackup3DestinationCheck::Match match
        = IBackup3DestinationCheck::shared().expectedVolume(side.location.get(), side.folder, false, &volume, &why);
    switch (match) {
    case IBackup3DestinationCheck::Match::Expected:
    case IBackup3DestinationCheck::Match::Unknown:
        // The table cannot tell: the folder test has passed already.
        return true;
    case IBackup3DestinationCheck::Match::OtherVolume:
        if (side.isSource)
            break;
        return refuseRun(QVFormat(QVLocalized("\"%@\" is not the volume this project writes to"),
                                  side.location->getMountPoint()),
                         why);
    default:
        break;
    }
    // The folder of a volume that is not there reads as empty and takes what is written into it.
    if (side.isSource)
        return refuseRun(QVFormat(QVLocalized("The source \"%@\" is not available"), side.folder), why);
    return refuseRun(QVLocalized("Destination is unavailable. Input/Output error."), why);
}

bool ISynchronProcController::areSidesApart(const RunSide& source, const RunSide& destination)
{
    const QString from = resolvedFolder(source.folder);
    const QString to = resolvedFolder(destination.folder);
    if (from == to)
        return refuseRun(QVFormat(QVLocalized("The source and the destination are the same: \"%@\""), from), QString());
    // Everything lies inside "/": only a side on the same volume is really inside it (the copy stays
    // on its own volume).
    const auto inside = [](const QString& inner, const QString& outer) {
        return isInside(inner, outer) && (outer != QLatin1String("/") || sameDevice(inner, outer));
    };
    // rsync would delete or copy the one through the other.
    if (inside(from, to))
        return refuseRun(QVFormat(QVLocalized("The source \"%@\" lies inside the destination \"%@\""), from, to),
                         QString());
    if (inside(to, from))
        return refuseRun(QVFormat(QVLocalized("The destination \"%@\" lies inside the source \"%@\""), to, from),
                         QString());
    return true;
}

bool ISynchronProcController::isEmptySourceAccepted(const RunSide& source, const RunSide& destination,
                                                    bool deletes, bool bothWays)
{
    if (topEntries(source.folder) != 0 || topEntries(destination.folder) <= 0)
        return true;
    const qint64 count = entriesBelow(destination.folder);
    const QString number = count >= kMaxCountedEntries ? QStringLiteral("%1+").arg(count) : QString::number(count);
    // Both ways, the empty side is the one about to be filled: it is no source.
    const QString question = bothWays
        ? QVFormat(QVLocalized("The folder \"%@\" is empty. Continue and copy %@ files of \"%@\" into it?"),
                   source.folder, number, destination.folder)
        : QVFormat(QVLocalized(deletes ? "The source \"%@\" is empty. Continue and delete %@ files on the destination?"
                                       : "The source \"%@\" is empty. Continue and copy %@ files into it?"),
                   source.folder, number);
    // Nobody watches a scheduled run: an empty source there is far more likely a volume that went
    // than a wish.
    const bool attended = m_synchron->isInState(kSyncOperationAnalyze) || !m_synchron->isProcessingBySchedule();
    ISynchronRunPrompter* asker = attended ? prompter() : nullptr;
    if (asker && asker->confirmEmptySource(m_synchron, question))
        return true;
    if (bothWays)
        return refuseRun(QVFormat(QVLocalized("The folder \"%@\" is empty: the run did not start, the %@ files of "
                                              "\"%@\" stay as they are."),
                                  source.folder, number, destination.folder),
                         QString());
    return refuseRun(QVFormat(QVLocalized("The source \"%@\" is empty: the run did not start, the %@ files on the "
                                          "destination stay as they are."),
                              source.folder, number),
                     QString());
}

bool ISynchronProcController::checkSidesBeforeRun()
{
    ISynchron* project = m_synchron;
    if (!project)
        return false;
    const QList<RunSide> sides = runSides();
    // Every side the run reads is checked as strictly as a side it writes.
    for (const RunSide& side : sides)
        if (!isSideOnItsVolume(side))
            return false;
    const RunSide& source = sides.at(0).isSource ? sides.at(0) : sides.at(1);
    const RunSide& destination = sides.at(0).isSource ? sides.at(1) : sides.at(0);
    if (!areSidesApart(source, destination))
        return false;
    const bool bothWays = project->synchronType() == kSyncTypeSynchron && project->direction() == kSyncDirectionBoth;
    if (bothWays) {
        // Nothing is deleted both ways, but an empty side takes all of the other.
        return isEmptySourceAccepted(source, destination, false, true)
            && isEmptySourceAccepted(destination, source, false, true);
    }
    if (project->isOptionDelete())
        return isEmptySourceAccepted(source, destination, true, false);
    return true;
}

namespace {

// What the passes of the project leave out, told of an entry by its path relative to the folders:
// the paths the user left out, what the switches, the user's pattern and the system list leave out.
// A rule anchored at the top matches the entry or a folder above it, a rule without a "/" any of its
// names; a rule that names a path below the top in another way may match anything.
synchronnewer::LeftOut leftOutByProject(ISynchron& project)
{
    QStringList paths;
    for (const QString& entry : project.excludePathList())
        if (!entry.isEmpty())
            paths << (entry.startsWith(QLatin1Char('/')) ? entry.mid(1) : entry);
    QStringList rules;
    for (const QString& argument : project.switchExcludeArguments())
        rules << argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
    for (const QString& rule : project.filterExcludeRules())
        rules << rule.mid(2);
    for (const qint64 pass : {0, 1}) {
        if (!project.saveSystemExcludesIntoTmpFileForPass(pass))
            continue;
        QFile file(project.systemExcludesTmpFileName());
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("- "))
                    rules << fileNameFromBytes(line.mid(2));
        project.removeExcludesTmpFileNameCustomSystem(false, true);
    }
    QList<QRegularExpression> anchored;
    QList<QRegularExpression> names;
    bool anything = false;
    for (QString rule : std::as_const(rules)) {
        while (rule.endsWith(QLatin1Char('/')))
            rule.chop(1);
        if (rule.startsWith(QLatin1Char('/')) && rule.size() > 1)
            anchored << QRegularExpression(QRegularExpression::wildcardToRegularExpression(rule.mid(1)));
        else if (!rule.isEmpty() && !rule.contains(QLatin1Char('/')))
            names << QRegularExpression(QRegularExpression::wildcardToRegularExpression(rule));
        else
            anything = true;
    }
    return [paths, anchored, names, anything](const QByteArray& path) {
        if (anything)
            return true;
        const QList<QByteArray> parts = path.split('/');
        QString above;
        for (const QByteArray& part : parts) {
            const QString name = fileNameFromBytes(part);
            above = above.isEmpty() ? name : above + QLatin1Char('/') + name;
            if (paths.contains(above))
                return true;
            for (const QRegularExpression& rule : names)
                if (rule.match(name).hasMatch())
                    return true;
            for (const QRegularExpression& rule : anchored)
                if (rule.match(above).hasMatch())
                    return true;
        }
        return false;
    };
}

} // namespace

bool ISynchronProcController::keepNewerEntriesOfBothSides()
{
    ISynchron* project = m_synchron;
    if (!project)
        return false;
    project->setPassKeptEntries({});
    if (project->synchronType() != kSyncTypeSynchron || project->direction() != kSyncDirectionBoth)
        return true;
    const QStringList commands[2] = {synchronnewer::listingCommand(project->firstFolder()),
                                     synchronnewer::listingCommand(project->secondFolder())};
    if (commands[0].isEmpty() || commands[1].isEmpty())
        return true;
    // What the wait's work uses is its own: a quit may end the wait before the work.
    struct Listed {
        QStringList commands[2];
        QByteArray printed[2];
        bool whole[2] = {false, false};
        synchronnewer::Kept kept;
    };
    const auto listed = std::make_shared<Listed>();
    listed->commands[0] = commands[0];
    listed->commands[1] = commands[1];
    const synchronnewer::LeftOut leftOut = leftOutByProject(*project);
    // Each side as the run's rsync reads it: as root for a run with administrator rights. An
    // analysis asks for no rights of its own here; it looks as the user.
    const bool rooted = isAdminRun() && !project->isInState(kSyncOperationAnalyze);
    runMountStep([&] {
        if (rooted) {
            for (int side = 0; side < 2; ++side) {
                bool started = false;
                const platform::RunResult run = IProcController::runRootedToolWaiting(commands[side], {}, &started);
                listed->printed[side] = run.out;
                // An answer of the rooted helper's largest size may have been cut.
                listed->whole[side] = started && run.success() && run.out.size() < kLargestWholeListing;
            }
        }
        CVolumeMounter::LetEventsIn::runStep(QStringLiteral("Comparing both sides..."), [listed, rooted, leftOut] {
            for (int side = 0; side < 2 && !rooted; ++side) {
                platform::ProcessRequest request;
                request.program = listed->commands[side].first();
                request.arguments = listed->commands[side].mid(1);
                request.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
                const platform::RunResult run = platform::ProcessRunner::run(request);
                listed->printed[side] = run.out;
                listed->whole[side] = run.success();
            }
            listed->kept = synchronnewer::keptEntries(synchronnewer::readListing(listed->printed[0]),
                                                      synchronnewer::readListing(listed->printed[1]), leftOut);
            listed->printed[0].clear();
            listed->printed[1].clear();
        });
        return true;
    });
    if (_processFinishedByReason == kReasonUser)
        return false;
    synchronnewer::Kept kept = listed->kept;
    // A folder is replaced as a whole only where all of both sides could be seen.
    if (!listed->whole[0] || !listed->whole[1])
        kept.replacesFolder[0] = kept.replacesFolder[1] = false;
    for (int pass = 0; pass < 2; ++pass)
        if (!kept.pass[pass].isEmpty())
            QVFullLog(QStringLiteral("pass %1 leaves %2 newer entries of its destination alone")
                          .arg(pass)
                          .arg(kept.pass[pass].size()));
    const bool analysis = project->isInState(kSyncOperationAnalyze);
    for (const QByteArray& entry : std::as_const(kept.tied)) {
        const QString text = QVFormat(
            QVLocalized("\"%@\" differs on both sides, and neither can take the other's place: it stays as it is on each."),
            fileNameFromBytes(entry));
        // An analysis speaks only through its own window; the log window tells the rest.
        if (analysis)
            QVRouteMessage(text, kOptRunLogWindowNow, project);
        else
            message(text, kOptRunLogWindowNow);
    }
    // The sides stay apart there: no run that leaves them so ends as a clean success.
    if (!kept.tied.isEmpty() && !analysis)
        _parser.addProcessStatus(wesWarnings);
    project->setPassKeptEntries(kept);
    return true;
}
