# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu, tests
# under qemu-i386. long double is the x87 format in 12 bytes (two of them
# padding), so AUTO takes it as the native Extended.
set(WORLDPLOT_CROSS_TRIPLE i686-linux-gnu)
set(WORLDPLOT_CROSS_PROCESSOR i686)
set(WORLDPLOT_CROSS_EMULATOR qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux_gnu.cmake)
