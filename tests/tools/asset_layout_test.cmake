# The asset layout's check on a small header of its own and maps beside it: a map that agrees
# passes, however its addresses are written, and each way of disagreeing stops the build with the
# line to fix.
#   cmake -DCHECK=cmake/asset_layout.cmake -DWORK=DIR -P asset_layout_test.cmake
cmake_policy(VERSION 3.20)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/case.h "// pictures\n"
                          "#define BACKDROP ((uint8 *)0x0c250000)  // 320 x 240\n"
                          "#define HERO ((uint8 *)0x0c260000)\n\n"
                          "#define TUNE ((uint8 *)0x0c41a000)\n"
                          "#define TUNE_SIZE 1000\n")
set(rows "0x0c250000 backdrop.bmp\n0x0c260000 hero.bmp\n0x0c41a000 tune.raw\n")

# Each case: its map, and what the check must say (nothing: it passes).
set(cases agrees written_otherwise moved missing unknown)
set(agrees_map "${rows}")
set(agrees_want "")
set(written_otherwise_map "# where the assets go\n\n0x0C250000 backdrop.bmp\n0x0c260000   hero.bmp\n0x0c41A000\ttune.raw\n")
set(written_otherwise_want "")
set(moved_map "0x0c250000 backdrop.bmp\n0x0c260800 hero.bmp\n0x0c41a000 tune.raw\n")
set(moved_want "case.map:2: hero.bmp at 0x0c260800, but case.h:3 puts HERO at 0x0c260000")
set(missing_map "0x0c250000 backdrop.bmp\n0x0c260000 hero.bmp\n")
set(missing_want "case.h:5: TUNE (0x0c41a000) has no file in case.map")
set(unknown_map "${rows}0x0c270000 villain.bmp\n")
set(unknown_want "case.map:4: villain.bmp: case.h has no VILLAIN")

set(failures "")
foreach(c IN LISTS cases)
  file(WRITE ${WORK}/case.map "${${c}_map}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=case.h -DMAP=case.map -P ${CHECK}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE said)
  set(want "${${c}_want}")
  if(want STREQUAL "" AND NOT status EQUAL 0)
    list(APPEND failures "${c}: refused, want it to pass:\n${said}")
  elseif(NOT want STREQUAL "")
    string(FIND "${said}" "${want}" found)
    if(status EQUAL 0 OR found EQUAL -1)
      list(APPEND failures "${c}: want `${want}`, got status ${status}:\n${said}")
    endif()
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
