#pragma once
// Reads the lines of a dry run of rsync and marks the analysis tree with what the run would do: each
// entry line becomes a copy or delete mark on its node and a side bit on every node on its way,
// chosen by the project's direction and the pass. Noise, progress and statistics lines mark
// nothing; progress is reported at most every 31 ticks (1/60 s).
//
// Names are read as rsync prints them: unprintable bytes come as a backslash, "#" and three octal
// digits, and each name keeps every byte it holds, UTF-8 or not (as the tree's listing reads them).
// A file that becomes a hard link to another of its group ("name => other") is marked as copied.
// Where a name could be read as a link arrow, a deletion or a noise line, the entry on the source
// side decides.
//
// Main thread only: it changes the tree.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class IAnalyzeFileSystemItem;
struct stat;

class IAnalyzeOutputParser {
public:
    // The text of a progress line, shown on the pane.
    using ProgressHandler = std::function<void(const QString& text)>;
    // Ticks (1/60 s) since some fixed start.
    using TickSource = std::function<qint64()>;

    IAnalyzeOutputParser();

    void setProgressHandler(ProgressHandler handler) { _progress = std::move(handler); }
    void setTickSource(TickSource ticks) { _ticks = std::move(ticks); }
    // What the lines are about: the tree's root, the project's direction, the current pass and the two
    // folders (the left is the first folder). A statistics block of an earlier pass is forgotten.
    void setTarget(IAnalyzeFileSystemItem* root, qint32 direction, qint64 pass, const QString& leftFolder,
                   const QString& rightFolder);
    void setPass(qint64 pass) { _pass = pass; }
    // A new run: no entries counted, no statistics seen.
    void reset();

    // One line without its line break.
    void parseLine(const QByteArray& line);

    double processedLineCount() const { return _processedLineCount; }
    bool statisticStarted() const { return _statisticStarted; }

    // "\#012" back to the byte it stands for.
    static QByteArray unescapedName(const QByteArray& text);

private:
    void parseOne(const QByteArray& line);
    bool progressDue();
    // The entry itself (a link is not followed) on the side; false when there is none.
    bool statusOnSide(bool right, const QString& localPath, struct stat* status) const;
    bool existsOnSide(bool right, const QString& localPath) const;
    bool isLinkOnSide(bool right, const QString& localPath) const;
    bool isFileOnSide(bool right, const QString& localPath) const;
    // "name => other" with both files of the source: the path cut to the name.
    bool cutAtHardLinkArrow(bool sourceRight, QString* path) const;

    IAnalyzeFileSystemItem* _root = nullptr;
    qint32 _direction = 0;
    qint64 _pass = 0;
    QString _leftFolder;
    QString _rightFolder;
    double _processedLineCount = 0;
    bool _statisticStarted = false;
    bool _progressShown = false;
    qint64 _lastProgressTick = 0;
    ProgressHandler _progress;
    TickSource _ticks;
};
