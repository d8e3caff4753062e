// The run tool of the bundle: "zi_duvi <programFile> [<startParams>]".
#include "ZiDuvi.h"

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[])
{
    // The folder that holds this very program: the only place its tools are taken from.
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder;
    if (length > 0) {
        folder.assign(self, size_t(length));
        folder.erase(folder.rfind('/'));
        if (folder.empty())
            folder = "/";
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return ZiDuvi(folder).run(arguments);
}
