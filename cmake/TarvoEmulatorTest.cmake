# tarvo_add_emulator_test(NAME ELF [ASSETS map] [INPUT script] [RUN_FOR time] [EXPECT_UART regex...]
#                         [EXIT status] [SCREENSHOT_MATCHES png] [ARGS option...])
#
# A CTest test that runs a firmware image on the emulated board, headless, on board time:
#   ELF                 a target made with tarvo_add_firmware, or an image's file
#   ASSETS              the asset load map to load with it
#   INPUT               an input script of timed presses, releases and UART bytes
#   RUN_FOR             the board time the run lasts (default 10s; a run also ends when main
#                       returns)
#   EXPECT_UART         regular expressions (CMake's, no `;` in them) that the console's
#                       transcript matches in this order, each after the end of the one before
#   EXIT                the emulator's exit status the run must end with (default 0; 3 is the
#                       firmware's fatal-error loop, see tarvo-emu --help)
#   SCREENSHOT_MATCHES  a PNG the panel must show when the run ends, pixel for pixel
#   ARGS                more options for the emulator (--semihosting, --entry-mode irq, ...)
# Relative files are taken from the current source folder. The run's console, its last frame
# (panel.png) and its options are kept in the build folder under NAME/; a failure says what
# differed and shows the transcript.
#
# The emulator is the one TARVO_EMULATOR names, else tarvo::emulator of the TarvoEmulator package
# (installed with the BSP, or found on CMAKE_PREFIX_PATH).
include_guard(GLOBAL)

set(_tarvo_emulator_test_runner ${CMAKE_CURRENT_LIST_DIR}/TarvoEmulatorTestRun.cmake)

function(tarvo_add_emulator_test name elf)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ASSETS;INPUT;RUN_FOR;EXIT;SCREENSHOT_MATCHES" "EXPECT_UART;ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarvo_add_emulator_test(${name}): unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(TARVO_EMULATOR)
    set(emulator ${TARVO_EMULATOR})
  elseif(TARGET tarvo::emulator)
    set(emulator $<TARGET_FILE:tarvo::emulator>)
  else()
    message(FATAL_ERROR "tarvo_add_emulator_test(${name}): no emulator: install it with the BSP "
                        "(cmake --install of the tree's build), put its prefix on CMAKE_PREFIX_PATH, or "
                        "set TARVO_EMULATOR to the tarvo-emu program")
  endif()
  if(TARGET ${elf})
    set(elf $<TARGET_FILE:${elf}>)
  else()
    get_filename_component(elf ${elf} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(file ASSETS INPUT SCREENSHOT_MATCHES)
    if(DEFINED arg_${file})
      get_filename_component(arg_${file} ${arg_${file}} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
  endforeach()
  if(NOT DEFINED arg_RUN_FOR)
    set(arg_RUN_FOR 10s)
  endif()
  if(NOT DEFINED arg_EXIT)
    set(arg_EXIT 0)
  endif()

  # What the run needs besides the image, as a script the runner includes: bracket arguments keep
  # the expressions exactly as written.
  set(settings "set(RUN_FOR [==[${arg_RUN_FOR}]==])\nset(EXIT [==[${arg_EXIT}]==])\n")
  foreach(file ASSETS INPUT SCREENSHOT_MATCHES)
    if(DEFINED arg_${file})
      string(APPEND settings "set(${file} [==[${arg_${file}}]==])\n")
    endif()
  endforeach()
  foreach(regex IN LISTS arg_EXPECT_UART)
    string(APPEND settings "list(APPEND EXPECT_UART [==[${regex}]==])\n")
  endforeach()
  foreach(option IN LISTS arg_ARGS)
    string(APPEND settings "list(APPEND ARGS [==[${option}]==])\n")
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(WRITE ${output}.tarvo-test.cmake "# tarvo_add_emulator_test(${name})\n${settings}")

  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DEMULATOR=${emulator} -DELF=${elf} -DSETTINGS=${output}.tarvo-test.cmake
                   -DOUTPUT=${output} -P ${_tarvo_emulator_test_runner})
endfunction()
