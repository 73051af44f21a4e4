# Cross build for 64-bit Windows with Debian's mingw-w64, tests under wine.
# long double is the x87 format in 16 bytes, so AUTO takes it as the native
# Extended.
set(WORLDPLOT_MINGW_TRIPLE x86_64-w64-mingw32)
set(WORLDPLOT_MINGW_PROCESSOR AMD64)
set(WORLDPLOT_MINGW_EMULATOR wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_w64.cmake)
