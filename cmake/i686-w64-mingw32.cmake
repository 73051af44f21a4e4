# Cross build for 32-bit Windows with Debian's mingw-w64. long double is the
# x87 format in 12 bytes (two of them padding), so AUTO takes it as the
# native Extended. The tests run under wine where it has its 32-bit half.
set(WORLDPLOT_MINGW_TRIPLE i686-w64-mingw32)
set(WORLDPLOT_MINGW_PROCESSOR i686)
set(WORLDPLOT_MINGW_EMULATOR wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_w64.cmake)
