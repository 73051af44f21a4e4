# Which of the system's own calls the platform's *_posix.cpp files use, found
# by what the system's headers declare and written into a generated header,
# posix_features.h, that only those files include. Each call has a portable
# path beside it, taken where the system lacks the call:
#
#   O_TMPFILE            unnamed files, named through /proc/self/fd (Linux);
#                        else a named temporary file, renamed into place
#   PPOLL                ppoll (Linux, FreeBSD); else pselect
#   PROGRAM_INVOCATION_SHORT_NAME  the program's name (glibc, musl); else
#   GETPROGNAME          getprogname (the BSDs, macOS); else
#   START_ARGUMENTS      the first argument glibc hands the start-up functions
#   LINUX_SIGNALS        SIGIO, SIGPWR and SIGSTKFLT end a process (Linux)
#   CLOCK_MONOTONIC_COARSE  the window's cheap clock (Linux); else
#   CLOCK_MONOTONIC_FAST    FreeBSD's; else CLOCK_MONOTONIC
#   SOCK_CLOEXEC         the socket's flags in its type (Linux, FreeBSD); else fcntl
#   TCP_INFO_BYTES_ACKED a connection's acknowledged bytes (Linux); else the
#                        bytes written less those its queue holds
#   SOCKET_TIOCOUTQ      TIOCOUTQ tells a socket's queue too (Linux); else a
#   SO_NWRITE            socket is asked in the system's own words: SO_NWRITE
#   FIONWRITE            (macOS), FIONWRITE (FreeBSD), SIOCOUTQ (Linux); with
#   SIOCOUTQ             none its queue is not known, and the end of a job not
#                        waited for
#   O_PATH               a directory held without reading it (Linux); else
#                        O_SEARCH, else opened for reading
#   DUP3                 dup3 (Linux, FreeBSD); else dup2 and FD_CLOEXEC
#   MADV_POPULATE_WRITE  the window's image mapped in one go (Linux 5.14); else
#                        a fault for each page as it is first written
#   CFMAKERAW            cfmakeraw; else its flags by hand
#   CRTSCTS              a serial line's hardware handshake; without it the
#                        rts flow control is refused
#   DLADDR               the file of a loaded library; without it libdecor's
#                        plugins are found only through LIBDECOR_PLUGIN_DIR
#
# Each is WORLDPLOT_HAVE_<name>, 1 or 0. WORLDPLOT_PORTABLE_POSIX takes the
# portable path of every call that only Linux, or only some systems, have
# (those from O_TMPFILE to MADV_POPULATE_WRITE but GETPROGNAME, START_ARGUMENTS and the
# socket's queue), even where the system has it, so that the paths of macOS
# and the BSDs run here; cfmakeraw, CRTSCTS and dladdr, which every system
# of SystemNames.cmake has, and a socket's queue, for which POSIX has no
# word, are still looked for. WORLDPLOT_STRICT_POSIX builds the platform with
# only POSIX.1-2008 and XSI declared (worldplot_strict_posix); the checks then
# see the headers as the platform's files do, so that what POSIX does not
# name (cfmakeraw, CRTSCTS, and in glibc dladdr) is not found either.
include(CheckCXXSymbolExists)
include(CheckCXXSourceCompiles)

option(WORLDPLOT_PORTABLE_POSIX "The platform's portable POSIX calls even where the system has its own" OFF)
option(WORLDPLOT_STRICT_POSIX
  "Build the platform with only POSIX.1-2008 and XSI declared (-U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700)"
  OFF)

# g++ and clang++ define _GNU_SOURCE for libstdc++ on their own: it is taken
# away, and POSIX with XSI asked for. libstdc++ 12 still builds then, but for
# <memory>, <atomic>, <mutex> and <thread>, which call glibc's extensions
# (pthread_cond_clockwait, syscall); the platform includes none of them.
set(WORLDPLOT_STRICT_POSIX_OPTIONS -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700)
function(worldplot_strict_posix target)
  if(WORLDPLOT_STRICT_POSIX)
    target_compile_options(${target} PRIVATE ${WORLDPLOT_STRICT_POSIX_OPTIONS})
  endif()
endfunction()

# Windows has none of these calls: its side files are *_windows.cpp, which
# include no posix_features.h.
if(WIN32)
  return()
endif()

set(CMAKE_REQUIRED_QUIET ON)
set(_wp_checked "")
if(WORLDPLOT_STRICT_POSIX)
  set(CMAKE_REQUIRED_FLAGS "-U_GNU_SOURCE")
  set(CMAKE_REQUIRED_DEFINITIONS -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700)
  set(_wp_checked "_STRICT")
endif()

# WORLDPLOT_HAVE_NAME is 1 where a check found it, else 0. Each check keeps
# its result in the cache under a name of its own for each way of compiling.
macro(_wp_have name)
  if(_WP_FOUND_${name}${_wp_checked})
    set(WORLDPLOT_HAVE_${name} 1)
  else()
    set(WORLDPLOT_HAVE_${name} 0)
  endif()
endmacro()
# _wp_feature(NAME symbol headers...): the headers declare the symbol.
macro(_wp_feature name symbol)
  check_cxx_symbol_exists(${symbol} "${ARGN}" _WP_FOUND_${name}${_wp_checked})
  _wp_have(${name})
endmacro()
# _wp_source(NAME source): the source compiles.
macro(_wp_source name source)
  check_cxx_source_compiles("${source}" _WP_FOUND_${name}${_wp_checked})
  _wp_have(${name})
endmacro()

# Those of one system: found only where the portable paths are not forced.
set(_wp_own O_TMPFILE PPOLL PROGRAM_INVOCATION_SHORT_NAME LINUX_SIGNALS CLOCK_MONOTONIC_COARSE CLOCK_MONOTONIC_FAST
  SOCK_CLOEXEC TCP_INFO_BYTES_ACKED SOCKET_TIOCOUTQ O_PATH DUP3 MADV_POPULATE_WRITE)
if(WORLDPLOT_PORTABLE_POSIX)
  foreach(_wp_name ${_wp_own})
    set(WORLDPLOT_HAVE_${_wp_name} 0)
  endforeach()
else()
  # An unnamed file, named by AT_EMPTY_PATH or through /proc/self/fd: Linux's.
  _wp_source(O_TMPFILE [=[
#include <fcntl.h>
int main() { return O_TMPFILE | AT_EMPTY_PATH; }
]=])
  _wp_feature(PPOLL ppoll poll.h)
  _wp_feature(PROGRAM_INVOCATION_SHORT_NAME program_invocation_short_name errno.h)
  # Linux's own signals whose default action ends the process; SIGSTKFLT is
  # only Linux's.
  set(WORLDPLOT_HAVE_LINUX_SIGNALS 0)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    _wp_feature(LINUX_SIGNALS SIGSTKFLT signal.h)
  endif()
  _wp_feature(CLOCK_MONOTONIC_COARSE CLOCK_MONOTONIC_COARSE time.h)
  _wp_feature(CLOCK_MONOTONIC_FAST CLOCK_MONOTONIC_FAST time.h)
  _wp_feature(SOCK_CLOEXEC SOCK_NONBLOCK sys/socket.h)
  _wp_source(TCP_INFO_BYTES_ACKED [=[
#include <linux/tcp.h>
#include <netinet/in.h>
int main() { tcp_info info{}; return static_cast<int>(info.tcpi_bytes_acked) + TCP_INFO; }
]=])
  # A socket's queue through the terminals' request is Linux's alone.
  set(WORLDPLOT_HAVE_SOCKET_TIOCOUTQ 0)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    _wp_feature(SOCKET_TIOCOUTQ TIOCOUTQ sys/ioctl.h)
  endif()
  _wp_feature(O_PATH O_PATH fcntl.h)
  _wp_feature(DUP3 dup3 unistd.h)
  _wp_feature(MADV_POPULATE_WRITE MADV_POPULATE_WRITE sys/mman.h)
endif()
_wp_feature(CFMAKERAW cfmakeraw termios.h)
_wp_feature(CRTSCTS CRTSCTS termios.h)
_wp_feature(DLADDR dladdr dlfcn.h)
_wp_feature(FIONWRITE FIONWRITE sys/ioctl.h)
_wp_feature(SO_NWRITE SO_NWRITE sys/socket.h)
_wp_feature(SIOCOUTQ SIOCOUTQ linux/sockios.h)
_wp_feature(GETPROGNAME getprogname stdlib.h)
# glibc hands each function of a program's .init_array its arguments.
_wp_feature(START_ARGUMENTS __GLIBC__ features.h)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_DEFINITIONS)
unset(CMAKE_REQUIRED_QUIET)
if(NOT WORLDPLOT_HAVE_PROGRAM_INVOCATION_SHORT_NAME AND NOT WORLDPLOT_HAVE_GETPROGNAME
   AND NOT WORLDPLOT_HAVE_START_ARGUMENTS)
  message(FATAL_ERROR "The platform finds no way to know the program's name here: its C library has neither "
    "program_invocation_short_name nor getprogname, and it is not glibc.")
endif()

set(_wp_used "")
foreach(_wp_name ${_wp_own} CFMAKERAW CRTSCTS DLADDR FIONWRITE SO_NWRITE SIOCOUTQ)
  if(WORLDPLOT_HAVE_${_wp_name})
    list(APPEND _wp_used ${_wp_name})
  endif()
endforeach()
list(JOIN _wp_used " " _wp_used)
if(_wp_used STREQUAL "")
  set(_wp_used "none")
endif()
message(STATUS "POSIX side: the system's own calls: ${_wp_used}; the portable paths for the rest")

configure_file(${CMAKE_CURRENT_LIST_DIR}/posix_features.h.in
  ${PROJECT_BINARY_DIR}/generated/platform_src/posix_features.h @ONLY)
