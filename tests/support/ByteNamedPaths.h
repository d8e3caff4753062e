#pragma once
// Files and folders named by their bytes, for names Qt cannot hold (bytes that are not UTF-8): made
// here, and removed again with the object, the last made first.
#include <QByteArray>
#include <QList>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class ByteNamedPaths {
public:
    ByteNamedPaths() = default;
    ByteNamedPaths(const ByteNamedPaths&) = delete;
    ByteNamedPaths& operator=(const ByteNamedPaths&) = delete;
    ~ByteNamedPaths()
    {
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
            ::remove(it->constData());
    }

    // A new folder.
    bool folder(const QByteArray& path, mode_t mode = 0755)
    {
        if (::mkdir(path.constData(), mode) != 0)
            return false;
        m_made << path;
        return true;
    }

    // A new file holding the content.
    bool file(const QByteArray& path, const QByteArray& content = {}, mode_t mode = 0644)
    {
        const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0)
            return false;
        m_made << path;
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        return ::close(fd) == 0 && written;
    }

    // Whatever comes to be at the path (made by the code under test) goes with the object too.
    void removeLater(const QByteArray& path) { m_made << path; }

private:
    QList<QByteArray> m_made;
};

} // namespace testsupport
