# Cross build for 64-bit IBM Z Linux with Debian's g++-s390x-linux-gnu, tests
# under qemu-s390x: the big-endian target. long double is IEEE binary128, so
# Extended is Soft80.
set(WORLDPLOT_CROSS_TRIPLE s390x-linux-gnu)
set(WORLDPLOT_CROSS_PROCESSOR s390x)
set(WORLDPLOT_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux_gnu.cmake)
