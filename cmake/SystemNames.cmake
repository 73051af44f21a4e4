# The names that differ from one system to another, one table per system,
# chosen by the system the build is for (CMAKE_SYSTEM_NAME), so that a user
# reads the names of the system at hand:
#
#   PRINTER_NODES     the device nodes Lpt1 stands for, tried in order (none: the
#                     system has no printer port)
#   SERIAL_NODES      the device nodes COM1 stands for, tried in order; a name that
#                     ends in * stands for the nodes of its directory that start
#                     so, in the order of their names
#   SERIAL_LINES      the starts of the device paths a command line names that are
#                     serial lines (a terminal device is one whatever its name)
#   TERMINAL_DEVICES  the terminal devices the manual page names as examples
#   SERIAL_EXAMPLES   serial ports that a sentence names as examples, the last
#                     one the port of a plotter on a USB adapter
#   WINDOW_LIBRARIES  the files SDL2 is loaded from, tried in order
#
# The platform takes them from the generated system_names.h, the programs'
# help from its macros, the manual page from the WORLDPLOT_MAN_ variables.
# A system without a table of its own gets Linux's.
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(WORLDPLOT_SYSTEM macOS)
  set(WORLDPLOT_PRINTER_NODES)
  set(WORLDPLOT_SERIAL_NODES /dev/cu.usbserial* /dev/cu.usbmodem*)
  set(WORLDPLOT_SERIAL_LINES /dev/cu. /dev/tty.)
  set(WORLDPLOT_TERMINAL_DEVICES /dev/cu.* /dev/tty.*)
  set(WORLDPLOT_SERIAL_EXAMPLES /dev/cu.usbserial-1410)
  # The name alone is looked for where DYLD_LIBRARY_PATH says, then in
  # /usr/local/lib (Homebrew on Intel); then Homebrew on Apple silicon,
  # MacPorts and the framework of SDL's own installer.
  set(WORLDPLOT_WINDOW_LIBRARIES libSDL2-2.0.0.dylib /opt/homebrew/lib/libSDL2-2.0.0.dylib
    /opt/local/lib/libSDL2-2.0.0.dylib /Library/Frameworks/SDL2.framework/SDL2)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Windows's own names for its ports: the platform opens each as \\.\NAME.
  # COM2 to COM256, Lpt2 and Lpt3 are opened the same way when a command
  # line names them; a USB adapter gets a COM number of its own.
  set(WORLDPLOT_SYSTEM Windows)
  set(WORLDPLOT_PRINTER_NODES LPT1)
  set(WORLDPLOT_SERIAL_NODES COM1)
  set(WORLDPLOT_SERIAL_LINES)
  set(WORLDPLOT_TERMINAL_DEVICES COM1 COM2 COM3)
  set(WORLDPLOT_SERIAL_EXAMPLES COM1 COM3)
  set(WORLDPLOT_WINDOW_LIBRARIES)
elseif(CMAKE_SYSTEM_NAME STREQUAL "FreeBSD")
  set(WORLDPLOT_SYSTEM FreeBSD)
  set(WORLDPLOT_PRINTER_NODES /dev/lpt0 /dev/ulpt0)
  set(WORLDPLOT_SERIAL_NODES /dev/cuau0 /dev/cuaU0)
  set(WORLDPLOT_SERIAL_LINES /dev/cuau /dev/cuaU /dev/ttyu /dev/ttyU)
  set(WORLDPLOT_TERMINAL_DEVICES /dev/cuau* /dev/cuaU* /dev/ttyu* /dev/ttyU*)
  set(WORLDPLOT_SERIAL_EXAMPLES /dev/cuau0 /dev/cuaU0)
  set(WORLDPLOT_WINDOW_LIBRARIES libSDL2-2.0.so.0)
else()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(STATUS "System names: none of ${CMAKE_SYSTEM_NAME}'s own; Linux's device names are used")
  endif()
  set(WORLDPLOT_SYSTEM Linux)
  set(WORLDPLOT_PRINTER_NODES /dev/lp0 /dev/usb/lp0)
  set(WORLDPLOT_SERIAL_NODES /dev/ttyS0 /dev/ttyUSB0)
  set(WORLDPLOT_SERIAL_LINES /dev/ttyS /dev/ttyUSB)
  set(WORLDPLOT_TERMINAL_DEVICES /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*)
  set(WORLDPLOT_SERIAL_EXAMPLES /dev/ttyS0 /dev/ttyUSB0)
  set(WORLDPLOT_WINDOW_LIBRARIES libSDL2-2.0.so.0)
endif()

# _wp_cxx_array(OUT list): the list as the elements of a C++ array of strings.
function(_wp_cxx_array out)
  set(items "")
  foreach(item ${ARGN})
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ", " joined)
  list(LENGTH ARGN count)
  set(${out} "std::array<const char*, ${count}>{${joined}}" PARENT_SCOPE)
endfunction()

# _wp_man(OUT text): text for the manual page, its hyphens minus signs.
function(_wp_man out text)
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# _wp_man_port(OUT words nodes...): "the printer port:" and its nodes, the
# first that opens winning.
function(_wp_man_port out words)
  list(LENGTH ARGN count)
  if(count EQUAL 0)
    set(text "${words}; ${WORLDPLOT_SYSTEM} has none")
  else()
    set(text "${words}:")
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      list(GET ARGN ${index} node)
      _wp_man(node "${node}")
      if(index EQUAL last)
        string(APPEND text "\n.I ${node}")
      else()
        string(APPEND text "\n.IR ${node} ,\nelse")
      endif()
    endforeach()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# _wp_man_files(OUT words nodes...): the FILES entry of the nodes; nothing
# without any.
function(_wp_man_files out words)
  set(text "")
  set(names "")
  foreach(node ${ARGN})
    _wp_man(node "${node}")
    list(APPEND names "${node}")
  endforeach()
  list(LENGTH names count)
  if(count EQUAL 1)
    set(text ".TP\n.I ${names}\n${words}\n")
  elseif(count GREATER 1)
    list(JOIN names " \", \" " joined)
    set(text ".TP\n.IR ${joined}\n${words}\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

list(GET WORLDPLOT_SERIAL_EXAMPLES -1 WORLDPLOT_SERIAL_EXAMPLE)
list(JOIN WORLDPLOT_SERIAL_EXAMPLES " or " WORLDPLOT_SERIAL_EXAMPLES_WORDS)
_wp_cxx_array(WORLDPLOT_PRINTER_NODES_CXX ${WORLDPLOT_PRINTER_NODES})
_wp_cxx_array(WORLDPLOT_SERIAL_NODES_CXX ${WORLDPLOT_SERIAL_NODES})
_wp_cxx_array(WORLDPLOT_SERIAL_LINES_CXX ${WORLDPLOT_SERIAL_LINES})
_wp_cxx_array(WORLDPLOT_WINDOW_LIBRARIES_CXX ${WORLDPLOT_WINDOW_LIBRARIES})
# The help's "(/dev/lp0, /dev/usb/lp0)".
foreach(_wp_port PRINTER SERIAL)
  if(WORLDPLOT_${_wp_port}_NODES)
    list(JOIN WORLDPLOT_${_wp_port}_NODES ", " _wp_nodes)
    set(WORLDPLOT_${_wp_port}_PORTS_HELP "(${_wp_nodes})")
  else()
    set(WORLDPLOT_${_wp_port}_PORTS_HELP "(${WORLDPLOT_SYSTEM} has none)")
  endif()
endforeach()

_wp_man_port(WORLDPLOT_MAN_PRINTER_PORT "the printer port" ${WORLDPLOT_PRINTER_NODES})
_wp_man_port(WORLDPLOT_MAN_SERIAL_PORT "the serial port" ${WORLDPLOT_SERIAL_NODES})
_wp_man_files(_wp_printer_files "the printer port, Lpt1" ${WORLDPLOT_PRINTER_NODES})
_wp_man_files(_wp_serial_files "the serial port, COM1" ${WORLDPLOT_SERIAL_NODES})
set(WORLDPLOT_MAN_PORT_FILES "${_wp_printer_files}${_wp_serial_files}")
# "(/dev/ttyS*, /dev/ttyUSB*, ...)" over lines of their own.
set(WORLDPLOT_MAN_TERMINAL_DEVICES "")
foreach(_wp_device ${WORLDPLOT_TERMINAL_DEVICES})
  _wp_man(_wp_device "${_wp_device}")
  if(WORLDPLOT_MAN_TERMINAL_DEVICES STREQUAL "")
    set(WORLDPLOT_MAN_TERMINAL_DEVICES ".RI ( ${_wp_device} ,")
  else()
    string(APPEND WORLDPLOT_MAN_TERMINAL_DEVICES "\n.IR ${_wp_device} ,")
  endif()
endforeach()
_wp_man(WORLDPLOT_MAN_SERIAL_EXAMPLE "${WORLDPLOT_SERIAL_EXAMPLE}")
message(STATUS "System names: ${WORLDPLOT_SYSTEM}'s")

set(WORLDPLOT_SYSTEM_NAMES_INCLUDE ${PROJECT_BINARY_DIR}/generated/system_names)
configure_file(${CMAKE_CURRENT_LIST_DIR}/system_names.h.in ${WORLDPLOT_SYSTEM_NAMES_INCLUDE}/system_names.h @ONLY)
