// The askpass helper of the program. sudo runs it ("sudo -A", SUDO_ASKPASS) as the user when it
// wants the password; it fetches the password of this one run from the program over the private
// channel named in MV_ASKPASS_SOCKET and prints it for sudo. The program answers only once: asked
// again, sudo did not accept the password, and the helper says so and gives sudo nothing, so that
// sudo gives up at once.
//
// sudo hands it the tool's standard input: it never reads that. Its only argument, sudo's prompt,
// is not used.
#include "platform/SudoAskpassProtocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace askpass = platform::askpass;

void say(const char* text) { std::fprintf(stderr, "%s: %s\n", MV_PRODUCT_NAME, text); }

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Connects to the program's socket; -1 when it is not there (any more).
int connectChannel()
{
    const char* path = std::getenv(askpass::kSocketVariable);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (!path || path[0] != '/' || std::strlen(path) >= sizeof(address.sun_path))
        return -1;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main()
{
    const int fd = connectChannel();
    if (fd < 0) {
        say("cannot reach the program for the administrator password");
        return 1;
    }
    // The status byte, the password and its line feed; the program closes after them.
    static char answer[askpass::kMaxPasswordBytes + 3];
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, answer + got, sizeof(answer) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
        if (got == sizeof(answer))
            break;
    }
    ::close(fd);

    int status = 1;
    if (got >= 2 && answer[0] == askpass::kPassword && answer[got - 1] == '\n'
        && std::memchr(answer + 1, '\n', got - 2) == nullptr) {
        status = writeAll(STDOUT_FILENO, answer + 1, got - 1) ? 0 : 1;
    } else if (got == 1 && answer[0] == askpass::kRefused) {
        say("the administrator password was not accepted");
    } else {
        say("the program did not give the administrator password");
    }
    ::explicit_bzero(answer, sizeof(answer));
    return status;
}
