# Checks that a Windows program needs no DLL beyond those Windows itself
# ships: every DLL its import table names is one of the system's (the C
# runtime msvcrt.dll and the universal C runtime's api-ms-win-crt-* among
# them), none of the compiler's (libstdc++, libgcc, libwinpthread).
#
#   cmake -DOBJDUMP=... -DEXE=... -P system_dlls.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls
  advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dxgi gdi32 gdiplus imm32 kernel32 msvcrt ntdll
  ole32 oleaut32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version windowscodecs winmm ws2_32)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${rc}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "${EXE} names no DLL at all: not a program's import table")
endif()
set(foreign "")
foreach(line IN LISTS names)
  string(REGEX REPLACE "^DLL Name: ([^\r\n ]+).*" "\\1" dll "${line}")
  string(TOLOWER "${dll}" lower)
  string(REGEX REPLACE "\\.dll$" "" base "${lower}")
  if(NOT base IN_LIST system_dlls AND NOT base MATCHES "^api-ms-win-")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} needs DLLs that Windows does not ship: ${foreign}")
endif()
message(STATUS "${EXE}: ${names}")
