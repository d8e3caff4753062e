#pragma once
// The cat tool: writes the volumes of a split archive to its standard output, one after another,
// asking the application for each one. It does not know the volumes itself.
//
// The dialogue runs over two descriptors that the application hands down (a private channel that
// no other process or user can reach, and that works the same when the tool runs as root):
// kRequestFd carries the tool's texts to the application, kAnswerFd the application's answers. Every
// text on both is ended by a NUL byte, so any path can be answered exactly.
//   tool -> application: "qv3_cat::input_file_name"                 the next volume, please
//                        "qv3_cat:: принял"                         an answer was received
//                        "qv3_cat:: error_can_not_open_file PATH"   a volume cannot be read
//   application -> tool: the full path of the next volume, or "-" when none is left
#include <cstddef>
#include <string>

namespace qv3cat {

inline constexpr int kRequestFd = 3;
inline constexpr int kAnswerFd = 4;

inline constexpr const char* kVersionLine = "qv_cat version 2.2";
inline constexpr const char* kRequestText = "qv3_cat::input_file_name";
inline constexpr const char* kAcknowledgeText = "qv3_cat:: принял";
inline constexpr const char* kCannotOpenText = "qv3_cat:: error_can_not_open_file ";

// A path of this many bytes or more is refused (the answer buffer holds 1999 and a NUL).
inline constexpr std::size_t kPathLimit = 2000;
inline constexpr std::size_t kCopyChunk = 5000;
// How long the tool waits for one answer unless the environment says otherwise (seconds): the
// application may be asking the user where a volume is.
inline constexpr int kDefaultAnswerTimeout = 3600;
inline constexpr const char* kTimeoutVariable = "QV3_CAT_ANSWER_TIMEOUT";

// Exit statuses.
enum ExitStatus : int {
    exDone = 0,          // every volume written ("-" received)
    exVersion = 1,       // "-v"
    exCannotOpen = 2,    // a volume could not be opened or read
    exNoAnswer = 3,      // the application is gone, did not answer in time, or the channel is missing
    exRefusedAnswer = 4, // an answer that is not the expected volume
    exWriteFailed = 5,   // standard output failed
};

// The three-letter extension of volume n ("aaa", "aab", ... "zzz"); empty past the last.
std::string volumeExtension(long n);

// Whether an answer names volume n of the set whose first volume was first (empty for n = 0): an
// absolute path below 2000 bytes whose file name is the same stem and the extension of volume n. The
// folder may differ: a volume may have been found elsewhere.
bool isExpectedVolume(const std::string& answer, long n, const std::string& first, std::string* why);

class IController {
public:
    IController(int requestFd, int answerFd, int outputFd, int answerTimeoutSeconds);

    // Asks for the next volume; true with the path in *path (or "-"), false when no usable answer
    // came (the reason in *why).
    bool sendFileQueryConnecMessage(std::string* path, std::string* why);
    // Takes one answer from the channel (waiting at most the timeout); false when none came.
    bool connectMessageProcess(std::string* path, std::string* why);
    // Writes one volume to the output; false when it cannot be opened or read (reported on the
    // channel) or the output failed (*outputFailed).
    bool copyFile(const std::string& path, bool* outputFailed, std::string* why);
    // The whole dialogue; the exit status.
    int run();

private:
    bool post(const std::string& text);

    int m_requestFd;
    int m_answerFd;
    int m_outputFd;
    int m_timeoutMs;
    std::string m_pending; // bytes read past the last answer
    bool m_answerTooLong = false;
};

// main(): "-v" prints the version line and gives exVersion; anything else runs the dialogue over
// kRequestFd and kAnswerFd.
int runTool(int argc, char** argv);

} // namespace qv3cat
