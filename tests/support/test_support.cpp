#include "support/test_support.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <sstream>

#include "internal.h"
#include "test_hooks.h"

namespace testsupport {

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << "bytes differ at offset " << at << "\n  expected: \""
                                       << Escaped(expected) << "\"\n    actual: \"" << Escaped(actual)
                                       << "\"";
}

::testing::AssertionResult SameBits(worldplot::Extended expected, worldplot::Extended actual) {
  if (std::memcmp(&expected, &actual, 10) == 0) return ::testing::AssertionSuccess();
  char e[64], a[64];
  std::snprintf(e, sizeof e, "%La (%.21Lg)", expected, expected);
  std::snprintf(a, sizeof a, "%La (%.21Lg)", actual, actual);
  return ::testing::AssertionFailure() << "expected " << e << ", actual " << a;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/worldplot-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}


std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool Root() { return ::geteuid() == 0; }

bool WaitForEndMarker(const std::string& record) {
  for (int i = 0; i < 1000; ++i) {
    const auto lines = ReadLines(record);
    if (!lines.empty() && lines.back() == "Line 609 469 629 449") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Png ReadPng(const std::string& path) {
  Png pic;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    pic.error = "cannot open " + path;
    return pic;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    pic = Png{};
    pic.error = "libpng could not read " + path;
  } else {
    png_init_io(png, f);
    png_read_info(png, info);
    pic.colourType = png_get_color_type(png, info);
    pic.bitDepth = png_get_bit_depth(png, info);
    if (pic.colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_packing(png);  // indices of under eight bits to one byte each
    } else {
      // Any other kind to 8-bit RGB.
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_strip_alpha(png);
      png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    std::vector<png_byte> pixels(png_get_rowbytes(png, info) * pic.height);
    std::vector<png_bytep> rows(pic.height);
    for (png_uint_32 y = 0; y < pic.height; ++y) rows[y] = pixels.data() + y * png_get_rowbytes(png, info);
    png_read_image(png, rows.data());
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
      for (int i = 0; i < count; ++i) pic.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    const bool indexed = pic.colourType == PNG_COLOR_TYPE_PALETTE;
    for (png_uint_32 y = 0; y < pic.height; ++y) {
      for (png_uint_32 x = 0; x < pic.width; ++x) {
        if (indexed) {
          const std::uint8_t i = rows[y][x];
          pic.index.push_back(i);
          pic.rgb.push_back(i < pic.palette.size() ? pic.palette[i] : Png::Rgb{0, 0, 0});
        } else {
          const png_bytep p = rows[y] + 3 * x;
          pic.rgb.push_back({p[0], p[1], p[2]});
        }
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return pic;
}

CaptureFd::CaptureFd(int fd, std::string_view bytes) : fd_(fd), saved_(::dup(fd)), dir_(MakeTempDir()) {
  std::fflush(nullptr);
  const int file = ::open((dir_ + "/captured").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  (void)!::write(file, bytes.data(), bytes.size());
  ::lseek(file, 0, SEEK_SET);
  ::dup2(file, fd_);
  ::close(file);
}

CaptureFd::~CaptureFd() { Release(); }

std::string CaptureFd::Release() {
  if (released_) return {};
  released_ = true;
  std::fflush(nullptr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  std::string bytes = ReadFile(dir_ + "/captured");
  std::filesystem::remove_all(dir_);
  return bytes;
}

std::string CapturePlotStream(const std::string& dir, const std::function<void()>& body) {
  const std::string path = dir + "/capture.plt";
  worldplot::OpenPlotChannel(path);
  body();
  worldplot::OpenPlotChannel("/dev/null");  // writes the capture out and closes it
  std::string bytes = ReadFile(path);
  std::filesystem::remove(path);
  return bytes;
}

void PlotFixture::SetUp() {
  worldplot::ResetPlotStateForTest();
  platform::testing::ResetGraphics();
  platform::testing::SetPortDevicesForTest({}, {});
  dir_ = MakeTempDir();
  recordPath_ = dir_ + "/record.txt";
  platform::testing::UseAdapters("record:" + recordPath_);
  platform::testing::ScriptKeys("");
}

void PlotFixture::TearDown() {
  platform::testing::ResetGraphics();
  platform::testing::SetPortDevicesForTest({}, {});
  worldplot::ResetPlotStateForTest();
  std::filesystem::remove_all(dir_);
}

std::vector<std::string> PlotFixture::Record() const { return ReadLines(recordPath_); }

}  // namespace testsupport
