// Numbers of the runtime error table: what the console and the plot targets
// return when an operation fails, and what the library reports and exits with.
// Each number is defined here and nowhere else.
#pragma once

namespace platform::error {
// clang-format off

inline constexpr int PathNotFound = 3;    // a directory of the path is missing, or the name is too long
inline constexpr int TooManyFiles = 4;    // no descriptor left
inline constexpr int AccessDenied = 5;    // permissions, a read-only file system, a directory as the name
inline constexpr int DiskFull = 101;      // a disk file stored fewer bytes than given, or had no room
inline constexpr int NotOpen = 103;       // a write to a channel that nothing has opened
inline constexpr int NotReady = 152;      // device not ready: the port is not there or does not answer
inline constexpr int OutOfPaper = 159;    // the printer is out of paper
inline constexpr int WriteFault = 160;    // device write fault: a reader that has gone, an I/O error
inline constexpr int ReadFault = 161;     // device read fault

// clang-format on
}  // namespace platform::error
