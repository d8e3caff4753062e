/*
 * Brings a password from a descriptor or a byte buffer into an object that owns its bytes.
 * readAll() collects the raw input, fromInput() or pairFromInput() cuts the passwords out of it,
 * and problem() tells whether the encryption tool can take one. Copies get a buffer of their own,
 * moves leave their source empty, and assignment and destruction wipe the old bytes first.
 */
#include "DiskImagePassword.h"

#include "SecretWipe.h"

#include <cerrno>
#include <cstring>
#include <string.h>
#include <unistd.h>

namespace platform {

DiskImagePassword::DiskImagePassword(const QByteArray& bytes)
    : m_bytes(unsharedCopy(bytes)) // never shared with the caller's, so it can be wiped
{
}

DiskImagePassword::DiskImagePassword(const DiskImagePassword& other)
    : m_bytes(unsharedCopy(other.m_bytes))
{
}

DiskImagePassword& DiskImagePassword::operator=(const DiskImagePassword& other)
{
    // Without this test, assigning an object to itself would wipe the bytes it is about to copy.
    if (this != &other) {
        wipe(m_bytes);
        m_bytes = unsharedCopy(other.m_bytes);
    }
    return *this;
}

DiskImagePassword::DiskImagePassword(DiskImagePassword&& other) noexcept
    : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes = QByteArray();
}

DiskImagePassword& DiskImagePassword::operator=(DiskImagePassword&& other) noexcept
{
    if (this != &other) {
        wipe(m_bytes);
        m_bytes = std::move(other.m_bytes);
        other.m_bytes = QByteArray();
    }
    return *this;
}

DiskImagePassword::~DiskImagePassword()
{
    wipe(m_bytes);
}

QString DiskImagePassword::problem() const
{
    if (m_bytes.isEmpty())
        return QStringLiteral("The password is empty");
    if (m_bytes.contains('\n') || m_bytes.contains('\r'))
        return QStringLiteral("A password cannot hold a line break");
    // Counts bytes, not characters: 1500 letters of two bytes each make 3000 and are refused,
    // while exactly 2048 bytes pass.
    if (m_bytes.size() > MaximumLength)
        return QStringLiteral("The password is longer than %1 bytes").arg(MaximumLength);
    return {};
}

DiskImagePassword DiskImagePassword::fromInput(const QByteArray& input)
{
    // For "abc", CR, LF, zero byte, the end goes from 5 to 4 to 3 and leaves "abc". A lone CR at
    // the end is kept, and problem() then refuses it.
    qsizetype end = input.indexOf('\0');
    if (end < 0)
        end = input.size();
    // What echo or a typed line gives: the line break ends the password and is no part of it.
    if (end > 0 && input.at(end - 1) == '\n') {
        --end;
        if (end > 0 && input.at(end - 1) == '\r')
            --end;
    }
    // fromRawData() only points into the input; the constructor makes the copy that outlives it.
    return DiskImagePassword(QByteArray::fromRawData(input.constData(), end));
}

bool DiskImagePassword::pairFromInput(const QByteArray& input, DiskImagePassword* first, DiskImagePassword* second)
{
    const qsizetype firstEnd = input.indexOf('\0');
    if (firstEnd < 0)
        return false;
    const QByteArray rest = QByteArray::fromRawData(input.constData() + firstEnd + 1, input.size() - firstEnd - 1);
    // "one", zero byte, "two" is a pair; "one" and a single zero byte is not. Two zero bytes after
    // "one" do pass, with an empty second password. Neither output is touched before this test.
    if (rest.isEmpty())
        return false;
    if (first)
        *first = fromInput(QByteArray::fromRawData(input.constData(), firstEnd));
    if (second)
        *second = fromInput(rest);
    return true;
}

bool DiskImagePassword::readAll(int fd, QByteArray* out, QString* error, qsizetype limit)
{
    if (out)
        wipe(*out); // nothing of an earlier read stays, whatever happens
    QByteArray bytes;
    bytes.reserve(limit + 1); // no reallocation may leave a copy behind
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because the calls below may change errno.
            const int err = errno;
            explicit_bzero(chunk, sizeof chunk);
            wipe(bytes);
            if (error)
                *error = QStringLiteral("Cannot read the password: ") + QString::fromLocal8Bit(std::strerror(err));
            return false;
        }
        if (n == 0)
            break;
        // Tested before appending, so the reserved buffer never has to grow. With a limit of 65536
        // and 65000 bytes held, 536 more pass and 537 fail.
        if (bytes.size() + n > limit) {
            explicit_bzero(chunk, sizeof chunk);
            wipe(bytes);
            if (error)
                *error = QStringLiteral("The password input is too long");
            return false;
        }
        bytes.append(chunk, n);
    }
    explicit_bzero(chunk, sizeof chunk);
    if (out)
        *out = bytes;
    wipe(bytes);
    return true;
}

void DiskImagePassword::wipe(QByteArray& bytes)
{
    wipeSecret(bytes);
}

} // namespace platform
