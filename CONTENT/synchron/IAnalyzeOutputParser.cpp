/*
 * Sorts each line in stages: first against the source folder on disk, then as a file count, noise
 * or statistics, and last as a deletion, hard link, symbolic link or plain entry. What remains is
 * a path and a kind, which the tree resolves to the node to mark. setTarget() has to come before
 * the lines of a pass, because direction and pass decide which folder is the source. Once a
 * statistics block begins, lines are skipped until setTarget() or reset().
 */
#include "IAnalyzeOutputParser.h"

#include "CBFileNameCodec.h"
#include "IAnalyzeFileSystemItem.h"
#include "QVFormat.h"

#include <QElapsedTimer>

#include <sys/stat.h>

namespace {

constexpr qint64 kProgressTicks = 31;

qint64 ticksSinceStart()
{
    // The clock starts at the first call and is shared by all parsers. Milliseconds become 1/60 s,
    // rounded down: 517 ms gives 31 ticks, 516 ms only 30.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed() * 60 / 1000;
}

bool startsWith(const QByteArray& line, const char* text)
{
    return line.startsWith(text);
}

bool endsWith(const QByteArray& line, const char* text)
{
    return line.endsWith(text);
}

bool isNoise(const QByteArray& line)
{
    static const char* const kEnds[] = {" bytes/sec", " (DRY RUN)", " files to consider"};
    static const char* const kStarts[] = {"building file list ...", "1 file to consider", "sending incremental file list",
                                          "skipping non-regular file",     "ignoring unsafe symlink",
                                          "IO error encountered",          "rsync error:",
                                          "rsync:",                        "created directory "};
    for (const char* end : kEnds)
        if (endsWith(line, end))
            return true;
    for (const char* start : kStarts)
        if (startsWith(line, start))
            return true;
    return line == "./";
}

QString joined(const QString& folder, const QString& local)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + local : folder + QLatin1Char('/') + local;
}

// The entry itself (a link is not followed), by the very bytes of its name.
bool entryStatus(const QString& path, struct stat* status)
{
    return ::lstat(fileNameToBytes(path).constData(), status) == 0;
}

// A name as rsync printed it, as the tree spells it: every byte it stands for kept.
QString nameOfLine(const QByteArray& text)
{
    // Escapes are resolved on the bytes before they become text, because one character may span
    // several: "\#303\#251" is the bytes 195 and 169, a single letter in UTF-8.
    return fileNameFromBytes(IAnalyzeOutputParser::unescapedName(text));
}

} // namespace

IAnalyzeOutputParser::IAnalyzeOutputParser()
    : _ticks(ticksSinceStart)
{
}

// The line count is kept, so it runs on over the passes of one run; reset() clears it. The root is
// not owned, and with a null root lines are counted but nothing is marked.
void IAnalyzeOutputParser::setTarget(IAnalyzeFileSystemItem* root, qint32 direction, qint64 pass,
                                     const QString& leftFolder, const QString& rightFolder)
{
    _root = root;
    _direction = direction;
    _pass = pass;
    _leftFolder = leftFolder;
    _rightFolder = rightFolder;
    // Each pass's statistics end that pass's entries only.
    _statisticStarted = false;
}

void IAnalyzeOutputParser::reset()
{
    _processedLineCount = 0;
    _statisticStarted = false;
}

bool IAnalyzeOutputParser::progressDue()
{
    // Asking has an effect: a true answer starts the next interval, which both kinds of progress
    // text share. Without a tick source the time stays 0, so only the first text is shown.
    const qint64 now = _ticks ? _ticks() : 0;
    if (_progressShown && now - _lastProgressTick < kProgressTicks)
        return false;
    _progressShown = true;
    _lastProgressTick = now;
    return true;
}

QByteArray IAnalyzeOutputParser::unescapedName(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 4 < text.size() && text[i + 1] == '#') {
            const char a = text[i + 2], b = text[i + 3], c = text[i + 4];
            // The first digit stops at 3 so that the value fits a byte: "\#377" is 3*64 + 7*8 + 7
            // = 255. Anything else after "\#" is copied as it stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.append(char((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 4;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

bool IAnalyzeOutputParser::statusOnSide(bool right, const QString& localPath, struct stat* status) const
{
    const QString folder = right ? _rightFolder : _leftFolder;
    // The folder itself is not an entry: for "./" the name tested is ".", which is refused here,
    // so the line goes on to isNoise() and is dropped there.
    if (folder.isEmpty() || localPath.isEmpty() || localPath == QLatin1String(".") || localPath == QLatin1String(".."))
        return false;
    return entryStatus(joined(folder, localPath), status);
}

bool IAnalyzeOutputParser::existsOnSide(bool right, const QString& localPath) const
{
    struct stat status {};
    return statusOnSide(right, localPath, &status);
}

bool IAnalyzeOutputParser::isLinkOnSide(bool right, const QString& localPath) const
{
    const QString folder = right ? _rightFolder : _leftFolder;
    struct stat status {};
    return !folder.isEmpty() && !localPath.isEmpty() && entryStatus(joined(folder, localPath), &status) &&
           S_ISLNK(status.st_mode);
}

bool IAnalyzeOutputParser::isFileOnSide(bool right, const QString& localPath) const
{
    const QString folder = right ? _rightFolder : _leftFolder;
    struct stat status {};
    return !folder.isEmpty() && !localPath.isEmpty() && entryStatus(joined(folder, localPath), &status) &&
           S_ISREG(status.st_mode);
}

bool IAnalyzeOutputParser::cutAtHardLinkArrow(bool sourceRight, QString* path) const
{
    // The arrow whose two sides are files of the source; a name may hold the arrow itself.
    const QString arrow = QStringLiteral(" => ");
    // For "a => b => c" the first try is "a" with "b => c", the second "a => b" with "c". The path
    // is changed only on success.
    for (qsizetype at = path->indexOf(arrow); at >= 0; at = path->indexOf(arrow, at + 1)) {
        if (isFileOnSide(sourceRight, path->left(at)) && isFileOnSide(sourceRight, path->mid(at + arrow.size()))) {
            path->truncate(at);
            return true;
        }
    }
    return false;
}

void IAnalyzeOutputParser::parseLine(const QByteArray& line)
{
    // The file-list count rewrites its line with carriage returns: each part is a line of its own.
    for (const QByteArray& part : line.split('\r'))
        parseOne(part);
}

void IAnalyzeOutputParser::parseOne(const QByteArray& rawLine)
{
    if (_statisticStarted)
        return;
    // Which way the pass copies: its source is the side the entries come from.
    bool markable = true;
    bool sourceRight = false;
    // Direction 0 copies from left to right and 1 from right to left; 2 does both, left to right
    // in pass 0 and back in pass 1. Other values leave markable false, and no bits are set.
    if (_direction == 0 || (_direction == 2 && _pass == 0))
        sourceRight = false;
    else if (_direction == 1 || (_direction == 2 && _pass == 1))
        sourceRight = true;
    else
        markable = false;

    QByteArray line = rawLine;
    // A line that names an entry of the source as it stands is that entry, whatever it looks like.
    QByteArray bare = line;
    if (bare.endsWith('/') && bare.size() > 1)
        bare.chop(1);
    struct stat sourceEntry {};
    const bool namesSourceEntry = statusOnSide(sourceRight, nameOfLine(bare), &sourceEntry);

    if (!namesSourceEntry) {
        if (endsWith(line, "files...")) {
            bool ok = false;
            const QByteArray number = line.trimmed();
            // "1200 files..." gives 1200. The count is tested before progressDue(), so a zero or
            // unreadable one does not use up the interval.
            const qulonglong count = number.left(number.indexOf(' ')).toULongLong(&ok);
            if (ok && count != 0 && progressDue() && _progress)
                _progress(QStringLiteral("%1... %2").arg(QVLocalized("Building file list")).arg(count));
            return;
        }
        if (isNoise(line))
            return;
        if (startsWith(line, "Number of files:")) {
            _statisticStarted = true;
            return;
        }
    }
    if (line.isEmpty())
        return;

    bool folder = false;
    if (line.endsWith('/')) {
        folder = true;
        line.chop(1);
    }
    bool deleted = false;
    if (!namesSourceEntry && startsWith(line, "deleting ")) {
        deleted = true;
        // The slash is already gone, so "deleting old/" leaves "old" with folder set; 9 is the
        // length of "deleting ".
        line = line.mid(9);
    } else if (!namesSourceEntry && startsWith(line, "cannot delete non-empty directory:")) {
        return;
    }
    QString path = nameOfLine(line);
    bool link = false;
    // A file of a hard-linked group that becomes a link to another one of it ("name => other"): the
    // run replaces what the destination holds under that name.
    if (!deleted && !namesSourceEntry && cutAtHardLinkArrow(sourceRight, &path)) {
        folder = false;
    } else if (!deleted && !namesSourceEntry) {
        const QString arrow = QStringLiteral(" -> ");
        qsizetype at = path.indexOf(arrow);
        qsizetype cut = -1;
        const qsizetype first = at;
        // In "a -> b -> c" the link may be "a" or "a -> b": the shortest beginning that is a link
        // on the source side wins. If none is, the first arrow counts, unless the whole text is an
        // entry.
        while (at >= 0) {
            if (isLinkOnSide(sourceRight, path.left(at))) {
                cut = at;
                break;
            }
            at = path.indexOf(arrow, at + 1);
        }
        if (cut < 0 && first >= 0 && !existsOnSide(sourceRight, path))
            cut = first;
        if (cut >= 0) {
            path = path.left(cut);
            link = true;
            // A slash at the end belonged to the link's target, as in "current -> releases/", and
            // says nothing about the entry.
            folder = false;
        }
    } else if (deleted) {
        // A deleted entry is looked up at the destination, the side it would be removed from.
        link = isLinkOnSide(!sourceRight, path);
        if (link)
            folder = false;
    } else {
        // The entry of the source the line names, as it was looked at above.
        link = S_ISLNK(sourceEntry.st_mode);
        if (link)
            folder = false;
    }

    _processedLineCount += 1;
    if (progressDue() && _progress)
        _progress(QStringLiteral("%1... %2")
                      .arg(QVLocalized("Building copy list"))
                      .arg(QString::asprintf("%10.f", _processedLineCount)));

    if (!_root)
        return;
    // The side bit tells where the entry is, the mark what happens to it. With the left as source,
    // a copy gives AF_LEFT_EXISTS and AF_COPY_TO_RIGHT, a deletion AF_RIGHT_EXISTS and
    // AF_DELETE_RIGHT.
    quint64 side = 0;
    quint64 mark = 0;
    if (markable) {
        if (deleted) {
            side = sourceRight ? AF_LEFT_EXISTS : AF_RIGHT_EXISTS;
            mark = sourceRight ? AF_DELETE_LEFT : AF_DELETE_RIGHT;
        } else {
            side = sourceRight ? AF_RIGHT_EXISTS : AF_LEFT_EXISTS;
            mark = sourceRight ? AF_COPY_TO_LEFT : AF_COPY_TO_RIGHT;
        }
    }
    // Missing nodes are made only for paths with a slash: "docs/a.txt" creates what it lacks,
    // "docs" included, while a lone "a.txt" that the tree does not hold is counted but gets no
    // node.
    IAnalyzeFileSystemItem* item = _root->treeItemWithPathDirLinkLeftRightFlagCreate(
        path, folder, link, side, path.contains(QLatin1Char('/')));
    if (item)
        item->setFlagOn(mark);
}
