// What the Windows side files of every room share: text between the UTF-8
// the platform keeps and the UTF-16 of the system's calls, the error numbers
// of those calls as errno values, handles as descriptors, and the names of
// the system's devices.
// text_windows.cpp implements it; only *_windows.cpp files include
// this. Not installed.
#pragma once

#include <string>
#include <string_view>

namespace platform::fdio {

// UTF-8 to UTF-16 and back; a byte that is no UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The errno value nearest to a failed call's GetLastError or WSAGetLastError
// code (EIO for one with no near value).
int ErrnoOf(unsigned long code);

// The device a name stands for on Windows, in any case and with or without
// "\\.\" before it: COM1 to COM256, LPT1 to LPT3, PRN (LPT1), AUX (COM1),
// CON, CONIN$ and CONOUT$, NUL. Its name as the system opens it ("\\.\COM12")
// in device; false for any other name.
bool DeviceName(std::string_view name, std::wstring& device);
// The same, and the device is a serial port (COMn or AUX).
bool SerialDeviceName(std::string_view name);
// The same, and the device is the console (CON, CONIN$, CONOUT$).
bool ConsoleDeviceName(std::string_view name);

// A handle that CreateFile opened, as a C runtime descriptor with flags
// (_O_WRONLY, _O_RDWR, with _O_BINARY); -1 with errno set when it is none
// (INVALID_HANDLE_VALUE) or cannot be one, and then it is closed.
int Descriptor(void* handle, int flags);

// A room's own closer for the descriptors it keeps notes on, or that are no
// C runtime descriptors at all (a connection's socket): CloseWritten asks it
// first, and it returns true when it has closed fd itself.
void UseSideCloser(bool (*closer)(int fd));

// A file name opened through the system's calls: a device's as DeviceName
// gives it, any other one widened.
std::wstring SystemPath(std::string_view name);

}  // namespace platform::fdio
