#include "IFolderUtil.h"

#include "platform/ProcessRunner.h"

#include <QDebug>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// One walk below a folder. Files with more than one link are counted at their first sighting;
// folders are entered once, so a bind mount that loops back cannot make the walk endless.
class SizeWalk {
public:
    explicit SizeWalk(bool countFolderEntries)
        : m_countFolderEntries(countFolderEntries)
    {
    }

    // False when the folder itself cannot be opened.
    bool run(const QString& folderPath)
    {
        const QByteArray root = QFile::encodeName(folderPath);
        if (root.isEmpty())
            return false;
        // The folder named by the caller may itself be reached through a link; below it none is followed.
        const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        m_seenFolders.insert({st.st_dev, st.st_ino});
        std::vector<Folder> pending;
        readFolder(fd, root, pending);
        while (!pending.empty()) {
            const Folder folder = std::move(pending.back());
            pending.pop_back();
            enterFolder(folder, pending);
        }
        return true;
    }

    quint64 total() const { return m_total; }

private:
    using Id = std::pair<dev_t, ino_t>;
    struct Folder {
        QByteArray path;
        Id id;
    };

    // Opens a folder found by lstat without following a link put in its place since.
    void enterFolder(const Folder& folder, std::vector<Folder>& pending)
    {
        const int fd = ::open(folder.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return; // unreadable: its own entry is counted, its content cannot be
        struct stat st;
        if (::fstat(fd, &st) != 0 || Id{st.st_dev, st.st_ino} != folder.id) {
            ::close(fd); // replaced since it was listed
            return;
        }
        readFolder(fd, folder.path, pending);
    }

    // Reads one open folder (takes the descriptor) and queues its subfolders.
    void readFolder(int fd, const QByteArray& path, std::vector<Folder>& pending)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        const QByteArray prefix = path.endsWith('/') ? path : path + '/';
        while (struct dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(st.st_mode)) {
                if (st.st_nlink > 1 && !m_seenFiles.insert({st.st_dev, st.st_ino}).second)
                    continue;
                m_total += quint64(st.st_size);
            } else if (S_ISDIR(st.st_mode)) {
                if (!m_seenFolders.insert({st.st_dev, st.st_ino}).second)
                    continue;
                if (m_countFolderEntries)
                    m_total += quint64(st.st_size);
                pending.push_back({prefix + name, {st.st_dev, st.st_ino}});
            }
            // Links, devices, pipes and sockets hold no data of their own to count.
        }
        ::closedir(dir);
    }

    const bool m_countFolderEntries;
    quint64 m_total = 0;
    std::set<Id> m_seenFiles;
    std::set<Id> m_seenFolders;
};

} // namespace

IFolderUtil& IFolderUtil::shared()
{
    static IFolderUtil util;
    return util;
}

void IFolderUtil::incCount()
{
    m_count.fetch_add(1.0);
}

quint64 IFolderUtil::getFolderSize(const QString& folderPath)
{
    SizeWalk walk(true);
    return walk.run(folderPath) ? walk.total() : 0;
}

quint64 IFolderUtil::folderSize(const QString& folderPath)
{
    SizeWalk walk(false);
    return walk.run(folderPath) ? walk.total() : 0;
}

quint64 IFolderUtil::getSizeOnDisk(const QString& folderPath)
{
    const auto fallback = [&folderPath] { return (getFolderSize(folderPath) + 1023) / 1024; };

    // "--" keeps a path that starts with "-" a path.
    platform::ProcessRequest procRequest(QStringLiteral("du"), {QStringLiteral("-sk"), QStringLiteral("--"), folderPath});
    procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
    const platform::RunResult du = platform::ProcessRunner::run(procRequest);
    if (!du.success())
        return fallback();

    const QByteArray output = du.out;
    if (output.trimmed().isEmpty()) {
        qWarning("du error: no output for folder size");
        return fallback();
    }
    qsizetype digits = 0;
    while (digits < output.size() && output.at(digits) >= '0' && output.at(digits) <= '9')
        ++digits;
    bool ok = false;
    const quint64 kilobytes = output.left(digits).toULongLong(&ok);
    if (!ok || kilobytes == 0) {
        qWarning("du error: %s", output.trimmed().constData());
        return fallback();
    }
    return kilobytes;
}

quint32 IFolderUtil::parseIntFromData(const QByteArray& data)
{
    // The text form groups the bytes by four: "<0a1b2c3d 4e5f>".
    QByteArray text = "<";
    const QByteArray hex = data.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += ' ';
        text += hex.mid(i, 8);
    }
    text += '>';
    const QByteArray inner = text.mid(1, text.size() - 2);
    quint64 value = 0;
    for (const char c : inner) {
        const int digit = QByteArrayView("0123456789abcdef").indexOf(c);
        if (digit < 0)
            break;
        value = value * 16 + quint64(digit);
        if (value > 0xffffffffULL)
            return 0xffffffffU; // saturates like a 32-bit scan
    }
    return quint32(value);
}

void IFolderUtil::printTree(const QString& folderPath)
{
    Q_UNUSED(folderPath);
}

quint64 IFolderUtil::folderSizeDU(const QString& folderPath)
{
    Q_UNUSED(folderPath);
    return 0;
}

int func(const char* path, const struct stat* status, int flag, struct FTW* walk)
{
    Q_UNUSED(status);
    Q_UNUSED(flag);
    Q_UNUSED(walk);
    qInfo("path = %s", path);
    IFolderUtil::shared().incCount();
    return 0;
}
