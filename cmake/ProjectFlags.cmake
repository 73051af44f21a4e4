# Compiler settings shared by every target of the project.
#
# Extended values must be the x87 80-bit format; contraction of a*b+c into a
# fused multiply-add would change the last bits of the device maps, so it is
# switched off for every target.
function(worldplot_set_flags target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror
    -ffp-contract=off -fno-fast-math)
endfunction()

# The programs carry the C++ runtime inside them: a headless run then maps
# two shared libraries fewer, which is most of its start-up time.
function(worldplot_program_link target)
  if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
