# The body of the toolchain files for Debian's mingw-w64 compilers: each sets
# WORLDPLOT_MINGW_TRIPLE (the compilers' prefix, also the target's root under
# /usr) and WORLDPLOT_MINGW_PROCESSOR, then includes this file. The posix
# flavour of the compilers is taken, whose C++ runtime has std::thread. The
# programs and tests are linked statically: each .exe needs only the DLLs
# Windows itself ships. CTest runs every test through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${WORLDPLOT_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${WORLDPLOT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WORLDPLOT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WORLDPLOT_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${WORLDPLOT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${WORLDPLOT_MINGW_EMULATOR})
