// Text compared as the names of ports, drivers and hints are: by their ASCII
// letters, whatever the locale. Not installed.
#pragma once

#include <algorithm>
#include <string_view>

namespace platform::fdio {

// The two words are one but for the case of their ASCII letters.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

}  // namespace platform::fdio
