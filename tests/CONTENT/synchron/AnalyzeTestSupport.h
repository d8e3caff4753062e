#pragma once
// A synchronisation project over two temporary folders (left and right) whose content the test
// writes, with an analysis controller over it, and helpers that read the tree back.
#include "SynchronTestSupport.h"

#include "../General/RsyncTestSupport.h"

#include "CBFileNameCodec.h"
#include "IAnalyzeController.h"
#include "IAnalyzeFileSystemItem.h"
#include "IProcController.h"
#include "ProcessCardFlag.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace analyzetest {

// Writes a file (its folders made), a folder for a name ending in "/", or a symbolic link for
// "name => target".
inline void make(const QString& root, const QString& entry)
{
    const qsizetype arrow = entry.indexOf(QStringLiteral(" => "));
    if (arrow >= 0) {
        const QString link = root + QLatin1Char('/') + entry.left(arrow);
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(entry.mid(arrow + 4), link)) << link.toStdString();
        return;
    }
    const QString path = root + QLatin1Char('/') + entry;
    if (entry.endsWith(QLatin1Char('/'))) {
        ASSERT_TRUE(QDir().mkpath(path));
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(entry.toUtf8());
}

// "name" for a file, "name/" for a folder, "name@" for a link; children in order.
inline QStringList describeChildren(const IAnalyzeFileSystemItem* item)
{
    QStringList names;
    for (const IAnalyzeFileSystemItem* child : item->childrenArray())
        names << child->name() + (child->isLink() ? QStringLiteral("@") : child->isFolder() ? QStringLiteral("/") : QString());
    return names;
}

// The node of a local path, following folders (the first of a name that matches the kind asked).
inline IAnalyzeFileSystemItem* node(IAnalyzeFileSystemItem* root, const QString& localPath, bool folder = false)
{
    if (!root)
        return nullptr;
    IAnalyzeFileSystemItem* item = root;
    const QStringList parts = localPath.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        IAnalyzeFileSystemItem* found = nullptr;
        for (IAnalyzeFileSystemItem* child : item->childrenArray())
            if (child->name() == parts[i] && (i + 1 < parts.size() ? child->isFolder() : (!folder || child->isFolder()))) {
                found = child;
                break;
            }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

class AnalyzeFixture : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        // Where runs without rights can keep owners, if the machine has such a place.
        data = rsynctest::xattrTempDir();
        if (!data)
            data = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(data->isValid());
        left = data->path() + QStringLiteral("/left");
        right = data->path() + QStringLiteral("/right");
        QDir().mkpath(left);
        QDir().mkpath(right);
        project = std::make_unique<ISynchron>();
        project->setName(QStringLiteral("Analysis"));
        project->setFirstLocation(synchrontest::folderLocation(left));
        project->setSecondLocation(synchrontest::folderLocation(right));
        project->card()->add(readyLoadContent);
        controller = std::make_unique<IAnalyzeController>();
    }
    void TearDown() override
    {
        controller.reset();
        project.reset();
        SynchronFixture::TearDown();
    }

    void leftHas(const QStringList& entries)
    {
        for (const QString& entry : entries)
            make(left, entry);
    }
    void rightHas(const QStringList& entries)
    {
        for (const QString& entry : entries)
            make(right, entry);
    }
    // The controller shows the project (its tree made from the folders as they are now).
    void show()
    {
        controller->setSynchron(project.get());
        ASSERT_NE(controller->treeRoot(), nullptr);
    }
    IAnalyzeFileSystemItem* at(const QString& localPath, bool folder = false)
    {
        return node(controller->treeRoot(), localPath, folder);
    }

    std::unique_ptr<QTemporaryDir> data;
    QString left;
    QString right;
    std::unique_ptr<ISynchron> project;
    std::unique_ptr<IAnalyzeController> controller;
};

// Every entry below a folder with what identifies its state: kind, size, time, content and, for a
// file, which file it is (a file made a hard link of another is changed). Names keep every byte
// they hold, spelt as the tree spells them.
inline void addStateOf(const QByteArray& folder, const QString& local, QMap<QString, QByteArray>* state)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        const QString key = local.isEmpty() ? fileNameFromBytes(name) : local + QLatin1Char('/') + fileNameFromBytes(name);
        struct stat st {};
        ::lstat(path.constData(), &st);
        QByteArray id = QByteArray::number(st.st_mode) + ' ';
        if (S_ISREG(st.st_mode)) {
            QByteArray content;
            if (FILE* file = std::fopen(path.constData(), "rb")) {
                char buffer[4096];
                for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                    content.append(buffer, qsizetype(got));
                std::fclose(file);
            }
            id += QByteArray::number(st.st_mtime) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' ' +
                  QCryptographicHash::hash(content, QCryptographicHash::Sha1);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t size = ::readlink(path.constData(), target, sizeof target);
            id += QByteArray(target, size > 0 ? qsizetype(size) : 0) + ' ' + QByteArray::number(st.st_mtime);
        }
        state->insert(key, id);
        if (S_ISDIR(st.st_mode))
            addStateOf(path, key, state);
    }
}

inline QMap<QString, QByteArray> stateOf(const QString& folder)
{
    QMap<QString, QByteArray> state;
    addStateOf(fileNameToBytes(folder), QString(), &state);
    return state;
}

// The entries of the tree that carry any of the marks.
inline QSet<QString> markedPaths(IAnalyzeFileSystemItem* item, quint64 marks)
{
    QSet<QString> paths;
    for (IAnalyzeFileSystemItem* child : item->childrenArray()) {
        if (child->isFlagOn(marks))
            paths.insert(child->localPath());
        paths.unite(markedPaths(child, marks));
    }
    return paths;
}

// An analysis compared with the real run that follows it.
class RunComparisonFixture : public AnalyzeFixture {
protected:
    // rsync with the project's options for the pass, its exclude rules, and the two folders.
    QStringList command(qint64 pass, bool dryRun)
    {
        QStringList args{rsynctest::rsyncTool()};
        if (dryRun)
            args << QStringLiteral("-n");
        IProcController::rsyncOptionsForProjectPassNeedStatictics(&args, project.get(), pass, false);
        args << project->switchExcludeArguments();
        if (project->saveSystemExcludesIntoTmpFileForPass(pass))
            args << QStringLiteral("--exclude-from=%1").arg(project->systemExcludesTmpFileName());
        if (project->saveCustomExcludesIntoTmpFileForPass(pass))
            args << QStringLiteral("--exclude-from=%1").arg(project->customExcludesTmpFileName());
        args << project->customExcludesArguments();
        args << project->sourcePathForPass(pass) + QLatin1Char('/') << project->destPathForPass(pass) + QLatin1Char('/');
        return args;
    }
    // Every pass for real; what changed on each side is kept.
    void realRun()
    {
        const QMap<QString, QByteArray> beforeLeft = stateOf(left), beforeRight = stateOf(right);
        const qint64 passes = project->direction() == kSyncDirectionBoth ? 2 : 1;
        for (qint64 pass = 0; pass < passes; ++pass) {
            const platform::RunResult result = rsynctest::run(command(pass, false));
            ASSERT_TRUE(result.success()) << rsynctest::describe(result).toStdString();
        }
        changed[0] = changes(beforeLeft, stateOf(left), &deleted[0]);
        changed[1] = changes(beforeRight, stateOf(right), &deleted[1]);
    }
    // Entries added or changed (folders only when added); the removed ones apart.
    static QSet<QString> changes(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after,
                                 QSet<QString>* removed)
    {
        QSet<QString> set;
        for (auto it = after.begin(); it != after.end(); ++it) {
            const bool folder = S_ISDIR(it.value().left(it.value().indexOf(' ')).toUInt());
            if (!before.contains(it.key()) || (!folder && before.value(it.key()) != it.value()))
                set.insert(it.key());
        }
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!after.contains(it.key()))
                removed->insert(it.key());
        return set;
    }
    // The marked entries; marked folders whose own state did not change are left out: rsync names a
    // folder whose times it sets.
    QSet<QString> markedEntries(quint64 marks)
    {
        const QSet<QString> set = markedPaths(controller->treeRoot(), marks);
        QSet<QString> entries;
        for (const QString& path : set) {
            const IAnalyzeFileSystemItem* item = at(path, true) ? at(path, true) : at(path);
            if (item && item->isFolder() && !changed[0].contains(path) && !changed[1].contains(path) &&
                !deleted[0].contains(path) && !deleted[1].contains(path))
                continue;
            entries.insert(path);
        }
        return entries;
    }

    QSet<QString> changed[2];
    QSet<QString> deleted[2];
};

// Names that look like something else in rsync's output, or that a shell or a pattern would read.
inline const QStringList kHostileNames = {"deleting q", "x -> y", "nl\nname", "back\\#012slash", "-rf", " lead",
                                          "Grüße", "a (DRY RUN)", "5 files...", "[x]*?", "rsync: name"};

} // namespace analyzetest
