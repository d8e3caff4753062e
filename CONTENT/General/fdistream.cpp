#include "fdistream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

fdinbuf::fdinbuf(int fd)
    : m_fd(fd)
{
    // Empty get area: the first read calls underflow().
    setg(m_buffer + kPutBackSize, m_buffer + kPutBackSize, m_buffer + kPutBackSize);
}

fdinbuf::int_type fdinbuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());

    // Keep up to four characters already read so they can still be put back.
    const std::ptrdiff_t keep = std::min<std::ptrdiff_t>(gptr() - eback(), kPutBackSize);
    std::memmove(m_buffer + (kPutBackSize - keep), gptr() - keep, static_cast<size_t>(keep));

    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer + kPutBackSize, kReadSize);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return traits_type::eof();

    setg(m_buffer + (kPutBackSize - keep), m_buffer + kPutBackSize, m_buffer + kPutBackSize + n);
    return traits_type::to_int_type(*gptr());
}

fdistream::fdistream(int fd)
    : std::istream(nullptr)
    , m_buf(fd)
{
    rdbuf(&m_buf);
}
