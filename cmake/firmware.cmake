# The board side of the build: the driver library, the game image, the test-bench image and the
# emulator's ROM monitor, all cross-compiled for the ARM7TDMI.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)
add_compile_options(-Wall -Wextra -Werror -O2 -g)

set(LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/BSP/link/image.ld)

file(GLOB BSP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/BSP/src/*.cpp ${CMAKE_SOURCE_DIR}/BSP/src/*.S)
add_library(bsp OBJECT ${BSP_SOURCES})
target_include_directories(bsp PUBLIC ${CMAKE_SOURCE_DIR}/BSP/include)

# The game's modules other than main (the event queue, the sprite layer) are shared by the game
# and by the test bench that exercises them.
file(GLOB GAMECORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/proyecto/*.cpp)
list(REMOVE_ITEM GAMECORE_SOURCES ${CMAKE_SOURCE_DIR}/proyecto/main.cpp)
add_library(gamecore OBJECT ${GAMECORE_SOURCES})
target_include_directories(gamecore PUBLIC ${CMAKE_SOURCE_DIR}/proyecto)
target_link_libraries(gamecore PUBLIC bsp)

# An image linked at 0x0c100000 with `main` first; writes NAME.elf, NAME.bin and NAME.lst and
# fails when the image breaks a rule of the board (see tools/check_image.sh).
function(add_board_image name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${LINKER_SCRIPT})
  # Object libraries: every driver function stays in the image, so tests can call any of them.
  target_link_libraries(${name} PRIVATE gamecore bsp gcc)
  target_link_options(${name} PRIVATE -T ${LINKER_SCRIPT} -Wl,-Map=${name}.map)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${name}.bin
    COMMAND ${CMAKE_OBJDUMP} -d $<TARGET_FILE:${name}> > ${name}.lst
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/check_image.sh $<TARGET_FILE:${name}> ${name}.lst
    VERBATIM)
endfunction()

add_board_image(game ${CMAKE_SOURCE_DIR}/proyecto/main.cpp)

file(GLOB TESTBENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/firmware/image/*.cpp)
add_board_image(testbench ${TESTBENCH_SOURCES})

# A start-up followed by an unclaimed exception, for the emulator's command-line tests.
add_board_image(crash ${CMAKE_SOURCE_DIR}/tests/emulator/image/crash.cpp)
# An interrupt-driven UART echo and a semihosting caller, for the emulator's serial tests.
add_board_image(serial_echo ${CMAKE_SOURCE_DIR}/tests/emulator/image/serial_echo.cpp)
add_board_image(semihosting ${CMAKE_SOURCE_DIR}/tests/emulator/image/semihosting.cpp
                ${CMAKE_SOURCE_DIR}/tests/emulator/image/semihost_calls.S)

# The ROM monitor of the emulated board: position-fixed code at address 0.
add_executable(monitor ${CMAKE_SOURCE_DIR}/emulator/monitor/monitor.S)
target_include_directories(monitor PRIVATE ${CMAKE_SOURCE_DIR}/emulator/monitor ${CMAKE_SOURCE_DIR}/BSP/include)
set_target_properties(monitor PROPERTIES SUFFIX ".elf")
target_link_options(monitor PRIVATE -Wl,-Ttext=0 -Wl,-e,0)
add_custom_command(TARGET monitor POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:monitor> monitor.bin VERBATIM)
