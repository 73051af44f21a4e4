# Cross build for 64-bit little-endian POWER Linux with Debian's
# g++-powerpc64le-linux-gnu, tests under qemu-ppc64le. long double is the
# double-double pair there, so Extended is Soft80.
set(WORLDPLOT_CROSS_TRIPLE powerpc64le-linux-gnu)
set(WORLDPLOT_CROSS_PROCESSOR ppc64le)
set(WORLDPLOT_CROSS_EMULATOR qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux_gnu.cmake)
