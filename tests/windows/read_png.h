// A 640 x 480 4-bit palette PNG read through the Imaging Component, for the
// Windows tests that look at the pictures a run made.
#pragma once

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdint>

#include "screen/screen.h"

namespace testsupport {

// The PNG's palette indices into frame; false when it cannot be read as a 640 x 480 4-bit picture.
inline bool ReadPng(const wchar_t* file, uint8_t (*frame)[platform::screen::Width]) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* picture = nullptr;
  bool ok = false;
  UINT w = 0, h = 0;
  WICPixelFormatGUID format{};
  static uint8_t rows[platform::screen::Width / 2 * platform::screen::Height];
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(
          factory->CreateDecoderFromFilename(file, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &picture)) && SUCCEEDED(picture->GetSize(&w, &h)) &&
      SUCCEEDED(picture->GetPixelFormat(&format)) && w == platform::screen::Width && h == platform::screen::Height &&
      IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed) &&
      SUCCEEDED(picture->CopyPixels(nullptr, w / 2, sizeof rows, rows))) {
    for (UINT y = 0; y < h; ++y) {
      for (UINT x = 0; x < w; ++x) {
        const uint8_t b = rows[y * (w / 2) + x / 2];
        frame[y][x] = static_cast<uint8_t>(x % 2 == 0 ? b >> 4 : b & 0x0F);
      }
    }
    ok = true;
  }
  if (picture) picture->Release();
  if (decoder) decoder->Release();
  if (factory) factory->Release();
  CoUninitialize();
  return ok;
}

}  // namespace testsupport
