#pragma once
// What the program and its rooted helper ("rootrun", see RootSession) say to each other. Every number
// is a 32-bit unsigned integer in the byte order of the machine (both ends run on it).
//
// The helper, once sudo has started it as root, writes kHello. Then, for each request until its
// standard input ends:
//   request: argument count, then each argument (length, bytes; the first is the program, an absolute
//            path), then the standard input for the tool (length, bytes)
//   answer:  how it ended (kEnd...), the exit code or signal number, standard output (length, bytes),
//            standard error (length, bytes)
// No shell runs anywhere: every argument reaches the tool as it is.
#include <cstdint>

namespace platform::rootrun {

constexpr char kHello[] = "rootrun 1\n";
constexpr uint32_t kEndExited = 0;
constexpr uint32_t kEndSignaled = 1;
constexpr uint32_t kEndNotStarted = 2;
// The most a request or an answer part may hold.
constexpr uint32_t kMaxArguments = 4096;
constexpr uint32_t kMaxBytes = 16u << 20;

} // namespace platform::rootrun
