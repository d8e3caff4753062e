#pragma once
// Sizes of a folder tree, measured three ways. Every measure starts from nothing on each call.
// Walks never follow symbolic links below the folder, count a file with several hard links inside
// the tree once, and skip folders they cannot open (their entries still count, their content not).
#include <QByteArray>
#include <QString>

#include <atomic>

struct stat;
struct FTW;

class IFolderUtil {
public:
    static IFolderUtil& shared();

    // Counter of visited items, raised by incCount() and by the tree-walk callback func().
    double count() const { return m_count.load(); }
    void incCount();

    // Bytes of every regular file and every folder entry below the folder (the folder's own entry
    // not included). 0 when the folder cannot be opened.
    static quint64 getFolderSize(const QString& folderPath);

    // Bytes of the regular files below the folder. 0 for an empty, missing or unreadable folder.
    static quint64 folderSize(const QString& folderPath);

    // Kilobytes the folder takes on disk, as "du -sk" counts them. When du fails, prints nothing or
    // prints 0, the answer is getFolderSize in kilobytes (rounded up) instead.
    static quint64 getSizeOnDisk(const QString& folderPath);

    // The data's hexadecimal text form ("<0a1b2c3d 4e5f>") without its first and last character,
    // read as a hexadecimal number up to the first character that is not a hex digit.
    static quint32 parseIntFromData(const QByteArray& data);

    static void printTree(const QString& folderPath);
    static quint64 folderSizeDU(const QString& folderPath);

private:
    IFolderUtil() = default;
    std::atomic<double> m_count{0};
};

// Tree-walk callback (nftw): logs the path, counts it on the shared instance and goes on (0).
int func(const char* path, const struct stat* status, int flag, struct FTW* walk);
