// The legend's number text for any extended value: 5 to 10 characters,
// blanks, then "NaN", "Inf", "-Inf" or an optional "-", digits, "." and one
// digit (cut after 10 characters), and, where nothing was cut, a number
// within a twentieth (and the last of 18 digits) of the value.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"

using worldplot::Extended;

namespace {

[[noreturn]] void Fail(const char* why, Extended value, std::string_view text) {
  std::fprintf(stderr, "NumberText(%La): \"%.*s\": %s\n", value, static_cast<int>(text.size()), text.data(), why);
  std::abort();
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  const Extended value = in.Value();
  const worldplot::ShortString<10> result = worldplot::NumberText(value);
  const std::string_view text = result.View();
  if (text.size() < 5 || text.size() > 10) Fail("length", value, text);

  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::string_view body = text.substr(at);
  if (at > 0 && text.size() != 5) Fail("padded beyond 5 characters", value, text);

  // std::isnan is the x87's own unordered comparison: to it the encodings it
  // refuses as operands are NaN too.
  if (std::isnan(value)) {
    if (text != "  NaN") Fail("NaN", value, text);
    return 0;
  }
  if (std::isinf(value)) {
    if (text != (value < 0 ? " -Inf" : "  Inf")) Fail("infinity", value, text);
    return 0;
  }

  // Sign, digits, point, one digit; a text cut at 10 keeps a prefix of that.
  const bool negative = std::signbit(value);
  std::size_t k = 0;
  if (negative != (!body.empty() && body[0] == '-')) Fail("sign", value, body);
  if (negative) ++k;
  const std::size_t firstDigit = k;
  while (k < body.size() && Digit(body[k])) ++k;
  if (k == firstDigit) Fail("no digit before the point", value, text);
  if (body[firstDigit] == '0' && k - firstDigit > 1) Fail("leading zero", value, text);
  const bool cut = text.size() == 10 && !(k + 2 == body.size() && body[k] == '.' && Digit(body[k + 1]));
  if (!cut) {
    if (k + 2 != body.size() || body[k] != '.' || !Digit(body[k + 1])) Fail("form", value, text);
    const Extended shown = std::strtold(std::string(body).c_str(), nullptr);
    const Extended slack = 0.05L + std::fabs(value) * 1e-17L + 1e-18L;
    if (std::fabs(shown - value) > slack) Fail("value", value, text);
  } else if (k < body.size() && !(body[k] == '.' && k + 1 == body.size())) {
    Fail("cut text is not a prefix of the form", value, text);
  }
  return 0;
}
