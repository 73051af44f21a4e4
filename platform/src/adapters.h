// The file adapters behind the graphics operations: how a record line and a
// PNG picture are written. graphics.cpp owns the list of active adapters and
// their file descriptors; these functions only write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::adapters {

// Opens path for writing, created or emptied, not inherited by child
// processes. -1 with errno set when it cannot.
int CreateFile(const char* path);

// One record line "Name a b c" (the arguments in decimal, one blank
// before each) and, when text is given, one blank and the text; then LF.
// The line goes out in one write, so the file is complete whenever the
// program ends. False with errno set when the write fails.
bool WriteRecordLine(int fd, std::string_view name, const int16_t* args, std::size_t argCount,
                     const std::string_view* text = nullptr);

// The frame as a 640 x 480 PNG with a 4-bit palette of the 16 colours,
// written to fd from its current offset. False when it fails, with the
// reason copied into reason (always terminated).
bool WritePng(int fd, char* reason, std::size_t reasonSize);

// The same PNG bytes into png (emptied first). False as WritePng.
bool EncodePng(std::string& png, char* reason, std::size_t reasonSize);

}  // namespace platform::adapters
