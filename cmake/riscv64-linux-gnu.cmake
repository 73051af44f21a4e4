# Cross build for 64-bit RISC-V Linux with Debian's g++-riscv64-linux-gnu,
# tests under qemu-riscv64. long double is IEEE binary128 there, so Extended
# is Soft80.
set(WORLDPLOT_CROSS_TRIPLE riscv64-linux-gnu)
set(WORLDPLOT_CROSS_PROCESSOR riscv64)
set(WORLDPLOT_CROSS_EMULATOR qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux_gnu.cmake)
