# Test executables, one per folder under tests/, each test registered with CTest.
include(GoogleTest)

function(add_test_folder folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${sources} ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE tarvo_ui tarvo_build_tree GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${target} firmware)
  gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

add_test_folder(devices)
# The core against Unicorn, the oracle it is checked with.
add_test_folder(cpu ${CMAKE_SOURCE_DIR}/tests/cpu/unicorn_oracle.cpp)
target_link_libraries(cpu_tests PRIVATE PkgConfig::UNICORN)
# The loop images' generator and their three-way runs, shared with the fuzz target.
add_test_folder(emulator ${CMAKE_SOURCE_DIR}/fuzz/loop_image.cpp ${CMAKE_SOURCE_DIR}/fuzz/loop_runs.cpp)
target_include_directories(emulator_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
target_compile_definitions(emulator_tests PRIVATE TARVO_EMULATOR="$<TARGET_FILE:tarvo-emu>"
  TARVO_BUILD_DIR="${CMAKE_BINARY_DIR}" TARVO_CMAKE="${CMAKE_COMMAND}" TARVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(emulator_tests tarvo-emu assets)
add_test_folder(firmware)
add_test_folder(game)
add_test_folder(tools)
target_link_libraries(tools_tests PRIVATE tarvo_tools)
# The asset layout's check (cmake/asset_layout.cmake) on maps that disagree with a header.
add_test(NAME AssetLayout.AMapThatDisagreesWithTheHeaderStopsTheBuild
  COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/asset_layout.cmake
          -DWORK=${CMAKE_BINARY_DIR}/asset_layout_test -P ${CMAKE_SOURCE_DIR}/tests/tools/asset_layout_test.cmake)

# The emulator's address map and status bits against the firmware's own headers, compiled on the
# host.
set(REGISTER_LIST ${CMAKE_BINARY_DIR}/generated/firmware_registers.inc)
set(INTERRUPT_BIT_LIST ${CMAKE_BINARY_DIR}/generated/firmware_interrupt_bits.inc)
set(REGISTER_HEADER ${CMAKE_SOURCE_DIR}/BSP/include/s3c44b0x.h)
add_custom_command(OUTPUT ${REGISTER_LIST} ${INTERRUPT_BIT_LIST}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${REGISTER_HEADER} -DOUTPUT=${REGISTER_LIST} -DBITS_OUTPUT=${INTERRUPT_BIT_LIST}
          -P ${CMAKE_SOURCE_DIR}/cmake/register_list.cmake
  DEPENDS ${REGISTER_HEADER} ${CMAKE_SOURCE_DIR}/cmake/register_list.cmake
  COMMENT "Listing the firmware's registers")
add_executable(address_map_tests ${CMAKE_SOURCE_DIR}/tests/address_map/address_map_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/address_map/status_bits_check.cpp ${REGISTER_LIST} ${INTERRUPT_BIT_LIST})
target_include_directories(address_map_tests PRIVATE ${CMAKE_SOURCE_DIR}/BSP/include ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(address_map_tests PRIVATE tarvo_emulator GTest::gtest GTest::gtest_main)
gtest_discover_tests(address_map_tests WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)

# `make coverage`: the game's lines its whole suite runs, as build/coverage/html/index.html.
add_custom_target(coverage
  COMMAND ${CMAKE_COMMAND} -DTESTS=$<TARGET_FILE:game_tests> -DSOURCE=${CMAKE_SOURCE_DIR}
          -DOUT=${CMAKE_BINARY_DIR}/coverage -P ${CMAKE_SOURCE_DIR}/cmake/coverage.cmake
  DEPENDS game_tests
  USES_TERMINAL VERBATIM)
# The report of a won and a lost game marks every line of dummy_move as run.
add_test(NAME Coverage.GameReportCoversDummyMove
  COMMAND ${CMAKE_COMMAND} -DTESTS=$<TARGET_FILE:game_tests> -DSOURCE=${CMAKE_SOURCE_DIR}
          -DOUT=${CMAKE_BINARY_DIR}/coverage-test -DFILTER=WinTest.*:LoseTest.*
          -DEXPECT_COVERED=dummy_move -P ${CMAKE_SOURCE_DIR}/cmake/coverage.cmake)
