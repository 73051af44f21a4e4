// The PNG adapter on Windows: the frame as a 16-colour palette picture,
// encoded by the Windows Imaging Component, which every Windows has, so the
// program needs no PNG library of its own. The pixels are the frame's, 4
// bits each, as the libpng build writes them; only the compressed bytes
// differ. The picture is encoded into memory and handed to the file in one
// write, so a failing file is reported as it is with libpng.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// The system's name for its file call, which would rename the adapters' own.
#undef CreateFile

#include "display/adapter.h"
#include "display/float_environment.h"
#include "io/fd_io.h"
#include "screen/screen.h"

namespace platform::adapters {
namespace {

constexpr UINT RowBytes = screen::Width / 2;  // two 4-bit pixels per byte, the left one high

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** operator&() { return &p; }
};

// What a failed call of the imaging component says, as the system words it.
void Describe(const char* step, HRESULT result, char* reason, std::size_t reasonSize) {
  char text[160] = "";
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(result), 0, text, sizeof text, nullptr);
  // The system's text ends in a full stop and CR LF; the line adds its own end.
  std::size_t length = n;
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  text[length] = '\0';
  if (reasonSize == 0) return;
  if (length > 0) {
    std::snprintf(reason, reasonSize, "%s: %s", step, text);
  } else {
    std::snprintf(reason, reasonSize, "%s: error 0x%08lX", step, static_cast<unsigned long>(result));
  }
}

// A picture of `width` x `height` palette indices, row by row; null: the frame.
struct Pixels {
  const uint8_t* at;
  int width, height;
};

// The picture packed as the 4-bit picture's rows, rowBytes apart; a last
// odd column pads its byte with black.
void Pack(const Pixels* pixels, int width, int height, UINT rowBytes, uint8_t* rows) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* source =
        pixels ? pixels->at + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) : screen::Frame[y];
    uint8_t* row = rows + static_cast<std::size_t>(y) * rowBytes;
    for (int x = 0; x < width; x += 2) {
      const int right = x + 1 < width ? source[x + 1] & 0x0F : 0;
      row[x / 2] = static_cast<uint8_t>((source[x] & 0x0F) << 4 | right);
    }
  }
}

// The encoding itself, into png; the step that failed and its result else.
HRESULT EncodeWith(IWICImagingFactory* factory, const Pixels* pixels, std::string& png, const char*& step) {
  static uint8_t rows[RowBytes * screen::Height];
  const int width = pixels ? pixels->width : screen::Width;
  const int height = pixels ? pixels->height : screen::Height;
  // Each row starts on a 4-byte boundary, as the imaging component's own bitmaps do.
  const UINT rowBytes = (static_cast<UINT>(width) + 7) / 8 * 4;
  Held<IStream> stream;
  step = "cannot make a stream in memory";
  HRESULT r = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(r)) return r;
  Held<IWICBitmapEncoder> encoder;
  step = "the imaging component has no PNG encoder";
  if (FAILED(r = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder))) return r;
  step = "the PNG encoder failed";
  if (FAILED(r = encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) return r;
  Held<IWICBitmapFrameEncode> frame;
  Held<IPropertyBag2> options;
  if (FAILED(r = encoder->CreateNewFrame(&frame, &options))) return r;
  // The rows unfiltered, as the libpng build stores them: a frame of thin
  // lines on black compresses best so. An encoder without the option keeps
  // its own choice.
  if (options.p) {
    PROPBAG2 name{};
    name.pstrName = const_cast<LPOLESTR>(L"FilterOption");
    VARIANT value{};
    value.vt = VT_UI1;
    value.bVal = WICPngFilterNone;
    (void)options->Write(1, &name, &value);
  }
  if (FAILED(r = frame->Initialize(options.p))) return r;
  if (FAILED(r = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) return r;
  WICPixelFormatGUID format = GUID_WICPixelFormat4bppIndexed;
  if (FAILED(r = frame->SetPixelFormat(&format))) return r;
  step = "the PNG encoder takes no 4-bit palette picture";
  if (!IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return E_NOTIMPL;
  Held<IWICPalette> palette;
  step = "the PNG encoder failed";
  if (FAILED(r = factory->CreatePalette(&palette))) return r;
  WICColor colours[16];
  for (int i = 0; i < 16; ++i) {
    const screen::Rgb& c = screen::Palette[i];
    colours[i] = 0xFF000000u | static_cast<WICColor>(c.r) << 16 | static_cast<WICColor>(c.g) << 8 | c.b;
  }
  if (FAILED(r = palette->InitializeCustom(colours, 16))) return r;
  if (FAILED(r = frame->SetPalette(palette.p))) return r;
  Pack(pixels, width, height, rowBytes, rows);
  if (FAILED(r = frame->WritePixels(static_cast<UINT>(height), rowBytes, rowBytes * static_cast<UINT>(height), rows)))
    return r;
  if (FAILED(r = frame->Commit())) return r;
  if (FAILED(r = encoder->Commit())) return r;
  // The stream's size is where the encoder left it; its memory holds the file.
  step = "cannot read the encoded picture";
  STATSTG stat{};
  if (FAILED(r = stream->Stat(&stat, STATFLAG_NONAME))) return r;
  HGLOBAL memory = nullptr;
  if (FAILED(r = GetHGlobalFromStream(stream.p, &memory))) return r;
  const void* bytes = GlobalLock(memory);
  if (!bytes) return E_OUTOFMEMORY;
  png.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return S_OK;
}

bool Encode(std::string& png, const Pixels* pixels, char* reason, std::size_t reasonSize) {
  png.clear();
  const display::KeptFloatingPoint kept;
  // COM for this thread, unless the program has it already in another model.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const char* step = "cannot start the imaging component";
  HRESULT r = com;
  if (SUCCEEDED(com) || com == RPC_E_CHANGED_MODE) {
    IWICImagingFactory* factory = nullptr;
    r = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (SUCCEEDED(r)) {
      r = EncodeWith(factory, pixels, png, step);
      factory->Release();
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  if (SUCCEEDED(r)) return true;
  png.clear();
  Describe(step, r, reason, reasonSize);
  return false;
}

}  // namespace

bool WritePng(int fd, char* reason, std::size_t reasonSize) {
  std::string png;
  if (!Encode(png, nullptr, reason, reasonSize)) return false;
  const int failure = fdio::WriteAll(fd, png.data(), png.size());
  if (failure == 0) return true;
  if (reasonSize > 0) std::snprintf(reason, reasonSize, "%s", std::strerror(failure));
  return false;
}

bool EncodePng(std::string& png, char* reason, std::size_t reasonSize) {
  return Encode(png, nullptr, reason, reasonSize);
}

bool EncodePng(std::string& png, std::string_view pixels, int width, int height, char* reason, std::size_t reasonSize) {
  png.clear();
  if (!PictureFitsTheFrame(pixels, width, height, reason, reasonSize)) return false;
  const Pixels picture{reinterpret_cast<const uint8_t*>(pixels.data()), width, height};
  return Encode(png, &picture, reason, reasonSize);
}

}  // namespace platform::adapters
