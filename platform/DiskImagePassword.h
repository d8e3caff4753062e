#pragma once
// The password of an encrypted disk image while it is in our hands: read from standard input (or
// any descriptor), checked, handed to the encryption tool on its standard input, and wiped from
// memory when dropped. It never goes into an argument, the environment, a log or a file.
#include <QByteArray>
#include <QString>

namespace platform {

class DiskImagePassword {
public:
    // The encryption tool reads at most this many bytes of a password.
    static constexpr qsizetype MaximumLength = 2048;

    DiskImagePassword() = default;
    explicit DiskImagePassword(const QByteArray& bytes);
    DiskImagePassword(const DiskImagePassword& other);
    DiskImagePassword& operator=(const DiskImagePassword& other);
    DiskImagePassword(DiskImagePassword&& other) noexcept;
    DiskImagePassword& operator=(DiskImagePassword&& other) noexcept;
    ~DiskImagePassword();

    const QByteArray& bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    // Why the encryption tool cannot take this password (it reads a password as one line); empty
    // when it can.
    QString problem() const;

    // A password given with -stdinpass: the bytes up to the first zero byte, or all of them, less
    // one line break (LF or CR LF) at their end. A line break inside stays (and makes a problem()).
    static DiskImagePassword fromInput(const QByteArray& input);
    // Two passwords given one after the other, each ended by a zero byte (the last one may end at
    // the end of the input instead), each taken as fromInput() does. False when the input holds
    // fewer than two.
    static bool pairFromInput(const QByteArray& input, DiskImagePassword* first, DiskImagePassword* second);

    // Reads a descriptor to its end into out. False with an error text when it holds more than
    // limit bytes or cannot be read; out is then empty and what was read is wiped.
    static bool readAll(int fd, QByteArray* out, QString* error = nullptr, qsizetype limit = 65536);
    // Overwrites the bytes in place (and drops them).
    static void wipe(QByteArray& bytes);

private:
    QByteArray m_bytes;
};

} // namespace platform
