#pragma once
// What the program and its askpass helper say over the private channel of one sudo run. The helper
// connects to the Unix socket named in kSocketVariable (a path, no secret); the program checks who
// connected, writes one status byte (after kPassword the password line follows) and closes.
// Plain C++ only: the helper is a small program without Qt.

namespace platform::askpass {

// Names the channel's socket for the helper.
inline constexpr char kSocketVariable[] = "MV_ASKPASS_SOCKET";
// The password line follows: the bytes and a line feed.
inline constexpr char kPassword = 'P';
// sudo asked again, so it did not accept the password it got: no second answer.
inline constexpr char kRefused = 'R';
// The longest password line the helper takes.
inline constexpr int kMaxPasswordBytes = 4096;

} // namespace platform::askpass
