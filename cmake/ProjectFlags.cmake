# Compiler settings shared by every target of the project.
#
# Extended values must be the x87 80-bit format; contraction of a*b+c into a
# fused multiply-add would change the last bits of the device maps, so it is
# switched off for every target.

# The sanitizers cover every target of this project, libraries included, so
# that a report points into our code wherever it starts. A consumer of the
# sanitized libraries needs the same flags (the package test passes them on).
set(WORLDPLOT_SANITIZER_FLAGS "")
if(WORLDPLOT_SANITIZE)
  set(WORLDPLOT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${WORLDPLOT_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer takes the depth of the stack a run reaches as a feature of its
# own. The address sanitizer aligns each instrumented frame to 32 bytes, so
# that depth moved by 16 bytes with where the kernel put the stack, which
# the random placement and the size of the environment decide; a fixed run
# (fuzz/run.sh fixed) then kept other inputs from one run to the next. With
# frames at the ABI's 16 bytes the depth is the same wherever the stack
# starts, and the stack-depth feature stays.
if(WORLDPLOT_BUILD_FUZZ AND WORLDPLOT_SANITIZE)
  add_compile_options("SHELL:-mllvm -asan-realign-stack=16")
endif()

function(worldplot_set_flags target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    $<$<BOOL:${WORLDPLOT_WARNINGS_AS_ERRORS}>:-Werror>
    -ffp-contract=off -fno-fast-math)
endfunction()

# With WORLDPLOT_STATIC_LINK the programs carry the C++ runtime inside them:
# a headless run then maps two shared libraries fewer, which is most of its
# start-up time. The sanitizer runtimes need the shared one, and so do shared
# worldplot libraries: a second runtime in the program would be a second
# heap, a second set of streams and exception tables beside theirs. An
# installed program of a shared build finds the libraries in the prefix's
# library folder, through a run path where that is not one the system
# searches itself.
function(worldplot_program_link target)
  # A Windows program carries its manifest (oval/windows/program.manifest).
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/oval/windows/program.rc)
  endif()
  if(BUILD_SHARED_LIBS)
    if(NOT "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
      file(RELATIVE_PATH _wp_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${_wp_to_lib}")
    endif()
  elseif(WORLDPLOT_STATIC_LINK AND NOT WORLDPLOT_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
