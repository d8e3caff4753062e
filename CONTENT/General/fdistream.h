#pragma once
// An input stream over a raw file descriptor, for reading a tool's output line by line with the
// standard stream operations (getline, eof, fail). It reads, never writes, and never closes the
// descriptor.
#include <istream>
#include <streambuf>

class fdinbuf : public std::streambuf {
public:
    static constexpr int kPutBackSize = 4;
    static constexpr int kReadSize = 1024;

    explicit fdinbuf(int fd);

protected:
    int_type underflow() override;

private:
    int m_fd;
    char m_buffer[kPutBackSize + kReadSize];
};

class fdistream : public std::istream {
public:
    explicit fdistream(int fd);

private:
    fdinbuf m_buf;
};
