# Runs one program as a user does (through the emulator of a cross build):
# plotter output into a file, its preview, the record adapter and, where the
# build has it, the PNG adapter; then compares each file with its golden one
# byte for byte. CALLER_STATE, when given, is the floating-point state the
# program is started in (caller_state.cpp).
#
# PNG=PIXELS: the build's PNG encoder is another than the golden picture's
# (Windows's), so the pictures are compared by their pixels (pngtopnm), and
# the PNG's header is to say 4-bit palette all the same.
#
#   cmake -DEXE=... -DEMULATOR=... -DNAME=ovalboth -DPORTRAIT=ON|OFF -DPNG=ON|OFF|PIXELS
#         [-DCALLER_STATE=WORD,MXCSR] -DGOLDEN=dir -DOUT=dir -P compare_outputs.cmake
set(suffix "")
# The plot file is named from OUT, where the program runs: the plot channel
# keeps 79 characters of a name, fewer than a deep build folder's path has.
set(args --plot ${NAME}.plt --preview ${NAME}.svg)
if(PORTRAIT)
  set(suffix "-portrait")
  list(APPEND args --portrait)
endif()
file(MAKE_DIRECTORY ${OUT})
set(display "record:${OUT}/${NAME}${suffix}.record")
if(PNG)
  string(APPEND display ",png:${OUT}/${NAME}${suffix}.png")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env GRAPH_DISPLAY=${display} "WORLDPLOT_CALLER_FP_STATE=${CALLER_STATE}"
                        ${EMULATOR} ${EXE} ${args}
  WORKING_DIRECTORY ${OUT} INPUT_FILE /dev/null RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} ${args} failed: ${rc}\n${err}")
endif()
file(RENAME ${OUT}/${NAME}.plt ${OUT}/${NAME}${suffix}.plt)
file(RENAME ${OUT}/${NAME}.svg ${OUT}/${NAME}${suffix}.svg)
# The screen is the same in both orientations: one golden record and picture.
set(pairs "${NAME}${suffix}.plt=${NAME}${suffix}.plt" "${NAME}${suffix}.svg=${NAME}${suffix}.svg"
          "${NAME}${suffix}.record=${NAME}.record")
if(PNG AND NOT PNG STREQUAL "PIXELS")
  list(APPEND pairs "${NAME}${suffix}.png=${NAME}.png")
endif()
set(failed "")
foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 made)
  list(GET pair 1 golden)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN}/${golden} ${OUT}/${made} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    string(APPEND failed "\n  ${OUT}/${made} differs from ${GOLDEN}/${golden}")
  endif()
endforeach()
if(PNG STREQUAL "PIXELS")
  set(made ${OUT}/${NAME}${suffix}.png)
  file(READ ${made} header LIMIT 2 OFFSET 24 HEX)
  if(NOT header STREQUAL "0403")
    string(APPEND failed "\n  ${made} is no 4-bit palette PNG (bit depth and colour type ${header})")
  endif()
  execute_process(COMMAND pngtopnm ${made} OUTPUT_FILE ${made}.ppm RESULT_VARIABLE made_rc)
  execute_process(COMMAND pngtopnm ${GOLDEN}/${NAME}.png OUTPUT_FILE ${made}.golden.ppm RESULT_VARIABLE golden_rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${made}.ppm ${made}.golden.ppm RESULT_VARIABLE differ)
  if(NOT made_rc EQUAL 0 OR NOT golden_rc EQUAL 0 OR NOT differ EQUAL 0)
    string(APPEND failed "\n  the pixels of ${made} differ from those of ${GOLDEN}/${NAME}.png")
  endif()
endif()
if(failed)
  message(FATAL_ERROR "outputs differ from the golden files:${failed}")
endif()
