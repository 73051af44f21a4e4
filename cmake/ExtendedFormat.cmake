# Which type serves as Extended: WORLDPLOT_EXTENDED = AUTO, NATIVE or SOFT.
# NATIVE is long double, and needs it to be the x87 extended format (64
# significand digits, the x87 exponent range); SOFT is the integer Soft80
# type, which runs anywhere. AUTO takes NATIVE where it works, SOFT elsewhere.
# The choice is written into a generated header that is installed with the
# library, so that a client compiles against the same Extended.
include(CheckCXXSourceCompiles)

set(WORLDPLOT_EXTENDED AUTO CACHE STRING "The Extended type: AUTO, NATIVE (x87 long double) or SOFT (integer Soft80)")
set_property(CACHE WORLDPLOT_EXTENDED PROPERTY STRINGS AUTO NATIVE SOFT)

set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([=[
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64 &&
              std::numeric_limits<long double>::min_exponent == -16381 &&
              std::numeric_limits<long double>::max_exponent == 16384, "not the x87 format");
int main() { return 0; }
]=] WORLDPLOT_LONG_DOUBLE_X87)
unset(CMAKE_REQUIRED_QUIET)

string(TOUPPER "${WORLDPLOT_EXTENDED}" _worldplot_extended)
if(_worldplot_extended STREQUAL "AUTO")
  if(WORLDPLOT_LONG_DOUBLE_X87)
    set(_worldplot_extended NATIVE)
  else()
    set(_worldplot_extended SOFT)
  endif()
elseif(_worldplot_extended STREQUAL "NATIVE")
  if(NOT WORLDPLOT_LONG_DOUBLE_X87)
    message(FATAL_ERROR "WORLDPLOT_EXTENDED=NATIVE needs long double in the x87 extended format "
      "(64 significand digits, exponents -16381..16384); this compiler's long double is another format. "
      "Configure with WORLDPLOT_EXTENDED=SOFT or AUTO.")
  endif()
elseif(NOT _worldplot_extended STREQUAL "SOFT")
  message(FATAL_ERROR "WORLDPLOT_EXTENDED is '${WORLDPLOT_EXTENDED}'; it must be AUTO, NATIVE or SOFT.")
endif()
set(WORLDPLOT_EXTENDED_TYPE ${_worldplot_extended})
if(WORLDPLOT_EXTENDED_TYPE STREQUAL "SOFT")
  set(WORLDPLOT_SOFT_EXTENDED 1)
else()
  set(WORLDPLOT_SOFT_EXTENDED 0)
endif()
message(STATUS "Extended: ${WORLDPLOT_EXTENDED_TYPE} (WORLDPLOT_EXTENDED=${WORLDPLOT_EXTENDED})")

set(WORLDPLOT_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/extended_config.h.in
  ${WORLDPLOT_GENERATED_INCLUDE}/worldplot/extended_config.h @ONLY)
