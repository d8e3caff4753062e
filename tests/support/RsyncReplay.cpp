// Stands in for rsync in tests: plays back a recorded run. MV_RSYNC_REPLAY names the recording
// without its extension; "<name>.out" goes to standard output, "<name>.err" to standard error, and
// the program exits with the number in "<name>.status". Its own arguments are ignored.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace

int main()
{
    const char* base = std::getenv("MV_RSYNC_REPLAY");
    if (!base)
        return 2;
    writeAll(1, readAll(std::string(base) + ".out"));
    writeAll(2, readAll(std::string(base) + ".err"));
    return std::atoi(readAll(std::string(base) + ".status").c_str());
}
