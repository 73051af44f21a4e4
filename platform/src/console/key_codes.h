// Key codes that every key source of the platform gives: the characters of
// keys that have one but no printable glyph, and the scan codes that follow
// a 0 for the cursor and function keys. Not installed.
#pragma once

#include <cstdint>

namespace platform::keys {

inline constexpr char Backspace = 8;
inline constexpr char Tab = 9;
inline constexpr char Enter = '\r';
inline constexpr char Esc = 27;
// What ReadKey returns at the end of the input: the end of standard input or
// of a test's key script, and a closed window.
inline constexpr char EndOfInput = 0x1A;

// Scan codes, read after a 0.
namespace scan {
inline constexpr uint8_t F1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t F10 = 68;
inline constexpr uint8_t Home = 71;
inline constexpr uint8_t Up = 72;
inline constexpr uint8_t PageUp = 73;
inline constexpr uint8_t Left = 75;
inline constexpr uint8_t KeypadCentre = 76;
inline constexpr uint8_t Right = 77;
inline constexpr uint8_t End = 79;
inline constexpr uint8_t Down = 80;
inline constexpr uint8_t PageDown = 81;
inline constexpr uint8_t Insert = 82;
inline constexpr uint8_t Delete = 83;
inline constexpr uint8_t F11 = 133;
inline constexpr uint8_t F12 = 134;

// Scan code of function key Fn, n from 1 to 12.
constexpr uint8_t F(int n) { return static_cast<uint8_t>(n <= 10 ? F1 - 1 + n : F11 - 11 + n); }
}  // namespace scan

}  // namespace platform::keys
