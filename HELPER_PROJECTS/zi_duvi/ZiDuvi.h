#pragma once
// The run tool kept in the bundle's Resources as "zi_duvi": carries out one program that the
// application wrote (a JSON file) with exactly one worker, the rsync installed beside it, and reports
// on standard output in tagged lines, one write each:
//
//   zi_duvi_pid<pid>   first line, always
//   ii::<text>         information ("ii::command_line <command>" shows the worker's command)
//   wp::<text>         the phase
//   pi::<0-100>        progress
//   wi::<text>         work information (an analysis: every rsync line verbatim)
//   wg::<text>         a warning
//   er::<text>         an error
//   ic::end            success; the tool then exits 0. A failure prints er:: lines and exits non-zero.
//
// The tool runs as root: it refuses a program file that is not a regular file owned by its caller or
// that others may write, tools other than those beside it, relative paths, and a clone whose source or
// destination is not a mounted volume or lies inside the other; it never uses a shell. A clone deletes
// on the destination only when the program's options say so.
// When its worker dies by a signal it prints no completion and exits at once; a signal to the tool
// goes on to the worker.
#include <string>
#include <vector>

struct cJSON;

class ZiDuvi {
public:
    // ownFolder: the folder that holds the tool (and the rsync and preparer it may use).
    explicit ZiDuvi(std::string ownFolder);

    // Runs "zi_duvi <programFile> [<startParams>]"; answers the exit status.
    int run(const std::vector<std::string>& arguments);

    // A member of an object by a colon-separated key path, names compared without regard to case; the
    // last of two equal members wins. Null when missing.
    static cJSON* member(cJSON* object, const char* path);
    // The path that an exclude member names: a bare path, or "NOE::" and a --exclude-from option
    // with the path in double quotes; empty when none can be read.
    static std::string excludePath(const std::string& value);
    // The text split at blanks, empty pieces dropped.
    static std::vector<std::string> splitBlanks(const std::string& text);

private:
    int runClone(cJSON* program, bool systemVolume);
    int runSynchronize(cJSON* program);
    // The worker: its output relayed line by line; the exit status of the tool.
    int runWorker(const std::vector<std::string>& argv, bool analysis);
    bool readProgram(const std::string& path, std::string* text);
    // The tool beside us that the member names; empty (and an er:: line) when it names another.
    std::string ownTool(cJSON* list, const char* key, const char* name, bool required);
    bool excludeArguments(cJSON* list, std::vector<std::string>* arguments);

    std::string m_ownFolder;
};

// One line of output: the text and a line feed in one write.
void ziDuviLine(const std::string& tag, const std::string& text);
