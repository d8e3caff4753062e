// A stand-in for sudo in the askpass tests: starts the helper program as its own child the given
// number of times ("<helper> prompt") and prints " status=<exit status>" after what each printed.
// With --wait-line it first waits for one line on its standard input.
//
//   askpass_parent [--wait-line] <count> <helper>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int first = 1;
    const bool waitLine = argc > 1 && std::strcmp(argv[1], "--wait-line") == 0;
    if (waitLine)
        ++first;
    if (argc != first + 2)
        return 2;
    if (waitLine) {
        char c = 0;
        while (::read(0, &c, 1) == 1 && c != '\n') {
        }
    }
    const int count = std::atoi(argv[first]);
    char* const helper = argv[first + 1];
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child < 0)
            return 3;
        if (child == 0) {
            char prompt[] = "prompt";
            char* const args[] = {helper, prompt, nullptr};
            ::execv(helper, args);
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return 3;
        }
        const std::string line = " status=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128) + "\n";
        if (::write(1, line.data(), line.size()) != ssize_t(line.size()))
            return 4;
    }
    return 0;
}
