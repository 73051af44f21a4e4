# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, tests
# under qemu-aarch64 (Debian's qemu-user). There long double is IEEE
# binary128, so Extended is Soft80.
set(WORLDPLOT_CROSS_TRIPLE aarch64-linux-gnu)
set(WORLDPLOT_CROSS_PROCESSOR aarch64)
set(WORLDPLOT_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux_gnu.cmake)
