# The body of the toolchain files for Debian's cross compilers: each sets
# WORLDPLOT_CROSS_TRIPLE (the GNU triple, also the compilers' prefix and the
# target's root under /usr), WORLDPLOT_CROSS_PROCESSOR and
# WORLDPLOT_CROSS_EMULATOR (the qemu-user program), then includes this file.
# Both compilers are the target's, so that a project that enables C, such as
# GoogleTest built along, never falls back to the host's cc. The programs
# and tests are linked statically, so that qemu runs them with no target
# libraries installed; CTest runs every test through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${WORLDPLOT_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${WORLDPLOT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WORLDPLOT_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${WORLDPLOT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${WORLDPLOT_CROSS_EMULATOR})
