# The board side of the build: the BSP library and its installable CMake package, the game, the
# test-bench and crash images, the examples and the emulator's ROM monitor, all cross-compiled
# for the ARM7TDMI.
enable_language(C)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)
add_compile_options(-Wall -Wextra -Werror -O2 -g)
# Every image lands in this folder, where the emulator and its tests look for NAME.elf.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The board's processor: an ARM7TDMI (ARMv4T) with no floating-point unit.
set(TARVO_CPU_OPTIONS -mcpu=arm7tdmi -mfloat-abi=soft)

# ---- The BSP -------------------------------------------------------------------------------------
# Its usage requirements are all a firmware needs: the processor, a freestanding C++ with no
# exceptions, RTTI or guarded statics, no C runtime at link, libgcc for division, and the board's
# linker script. The drivers themselves are ARM code; a firmware may be ARM or Thumb.
set(TARVO_LINKER_SCRIPT_INSTALL_PATH ${CMAKE_INSTALL_LIBDIR}/tarvo/image.ld)
set(TARVO_BSP_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/BSP/link/image.ld)
# The system calls of newlib's stdio are a library of their own (tarvo::stdio), so that only a
# firmware that asks for the C library has them.
set(BSP_STDIO_SOURCES ${CMAKE_SOURCE_DIR}/BSP/src/syscalls.cpp)
file(GLOB BSP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/BSP/src/*.cpp ${CMAKE_SOURCE_DIR}/BSP/src/*.S)
list(REMOVE_ITEM BSP_SOURCES ${BSP_STDIO_SOURCES})
file(GLOB BSP_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/BSP/include/*.h)
# C's view of the register headers, generated from their C++ declarations.
include(${CMAKE_SOURCE_DIR}/cmake/c_registers.cmake)
set(BSP_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/include)
foreach(header s3c44b0x s3cev40)
  tarvo_write_c_registers(${CMAKE_SOURCE_DIR}/BSP/include/${header}.h ${BSP_GENERATED_INCLUDE}/${header}_c.h)
  list(APPEND BSP_HEADERS ${BSP_GENERATED_INCLUDE}/${header}_c.h)
endforeach()
add_library(tarvo_bsp STATIC ${BSP_SOURCES})
add_library(tarvo::bsp ALIAS tarvo_bsp)
set_target_properties(tarvo_bsp PROPERTIES EXPORT_NAME bsp)
target_include_directories(tarvo_bsp PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/BSP/include> $<BUILD_INTERFACE:${BSP_GENERATED_INCLUDE}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tarvo>)
target_compile_features(tarvo_bsp PUBLIC cxx_std_17)
target_compile_options(tarvo_bsp
  PUBLIC ${TARVO_CPU_OPTIONS} -ffreestanding -ffunction-sections -fdata-sections
         $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
  PRIVATE -marm)
target_link_options(tarvo_bsp INTERFACE ${TARVO_CPU_OPTIONS} -nostdlib -nostartfiles
  $<BUILD_INTERFACE:-T${TARVO_BSP_LINKER_SCRIPT}>
  $<INSTALL_INTERFACE:-T$<INSTALL_PREFIX>/${TARVO_LINKER_SCRIPT_INSTALL_PATH}>)
target_link_libraries(tarvo_bsp PUBLIC gcc)

# newlib's reduced C library (printf without floating point) over the BSP's system calls.
add_library(tarvo_stdio STATIC ${BSP_STDIO_SOURCES})
add_library(tarvo::stdio ALIAS tarvo_stdio)
set_target_properties(tarvo_stdio PROPERTIES EXPORT_NAME stdio)
target_compile_options(tarvo_stdio PRIVATE -marm)
target_link_libraries(tarvo_stdio PUBLIC tarvo_bsp c_nano gcc)

# The headers compile as C too (all but the C++-only number formatting): a C file that includes
# each of them is built as strict C11 with every warning on.
set(BSP_CXX_ONLY_HEADERS number_text.h)
set(c_includes "")
foreach(header IN LISTS BSP_HEADERS)
  get_filename_component(header_name ${header} NAME)
  if(NOT header_name IN_LIST BSP_CXX_ONLY_HEADERS)
    string(APPEND c_includes "#include \"${header_name}\"\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/bsp_headers_in_c.c
  CONTENT "// Generated: every C driver header of the BSP, compiled as C.\n${c_includes}")
add_library(bsp_headers_in_c OBJECT ${CMAKE_BINARY_DIR}/bsp_headers_in_c.c)
target_link_libraries(bsp_headers_in_c PRIVATE tarvo_bsp)
set_target_properties(bsp_headers_in_c PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(bsp_headers_in_c PRIVATE -pedantic)

include(${CMAKE_SOURCE_DIR}/cmake/TarvoFirmware.cmake)

# ---- The installed package: find_package(TarvoBSP) in any firmware project ---------------------
set(TARVO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarvoBSP)
install(TARGETS tarvo_bsp tarvo_stdio EXPORT TarvoBSPTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${BSP_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvo)
install(FILES ${TARVO_BSP_LINKER_SCRIPT} DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvo)
install(EXPORT TarvoBSPTargets NAMESPACE tarvo:: DESTINATION ${TARVO_PACKAGE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TarvoBSPConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TarvoBSPConfig.cmake
  INSTALL_DESTINATION ${TARVO_PACKAGE_DIR} PATH_VARS TARVO_LINKER_SCRIPT_INSTALL_PATH)
# The package's own check of the toolchain says more than a mismatch of pointer sizes would.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TarvoBSPConfigVersion.cmake
  VERSION 0.1 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/TarvoBSPConfig.cmake ${CMAKE_BINARY_DIR}/TarvoBSPConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/TarvoFirmware.cmake ${CMAKE_SOURCE_DIR}/cmake/check_image.sh
              ${CMAKE_SOURCE_DIR}/cmake/arm-none-eabi.cmake ${CMAKE_SOURCE_DIR}/cmake/TarvoEmulatorTest.cmake
              ${CMAKE_SOURCE_DIR}/cmake/TarvoEmulatorTestRun.cmake
        DESTINATION ${TARVO_PACKAGE_DIR})
# The emulator comes with the package, so that a firmware project's tests run with nothing else
# installed: the host build's own installation (the emulator, its TarvoEmulator package, the game)
# into the same prefix.
if(TARVO_HOST_BUILD_DIR)
  install(SCRIPT ${TARVO_HOST_BUILD_DIR}/cmake_install.cmake)
endif()

# ---- The game and the images of the emulator's tests -------------------------------------------
# The game's modules other than main (the event queue, the sprite layer) are built into the
# game and into the test bench that exercises them; every driver stays in these images, so
# tests can call any of them.
file(GLOB GAMECORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/proyecto/*.cpp)
list(REMOVE_ITEM GAMECORE_SOURCES ${CMAKE_SOURCE_DIR}/proyecto/main.cpp)
function(add_board_image name)
  tarvo_add_firmware(${name} ALL_DRIVERS ${ARGN} ${GAMECORE_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/proyecto)
endfunction()

add_board_image(game ${CMAKE_SOURCE_DIR}/proyecto/main.cpp)

file(GLOB TESTBENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/firmware/image/*.cpp)
add_board_image(testbench ${TESTBENCH_SOURCES})

# A start-up followed by an unclaimed exception, for the emulator's command-line tests.
add_board_image(crash ${CMAKE_SOURCE_DIR}/tests/emulator/image/crash.cpp)
# Reads and writes the whole address space where nothing is, for the emulator's bound tests.
add_board_image(sweep ${CMAKE_SOURCE_DIR}/tests/emulator/image/sweep.cpp)
# Calls of a known shape, for the profiler's and the coverage's tests.
add_board_image(call_tree ${CMAKE_SOURCE_DIR}/tests/emulator/image/call_tree.cpp)
# An interrupt-driven UART echo and a semihosting caller, for the emulator's serial tests.
add_board_image(serial_echo ${CMAKE_SOURCE_DIR}/tests/emulator/image/serial_echo.cpp)
add_board_image(semihosting ${CMAKE_SOURCE_DIR}/tests/emulator/image/semihosting.cpp
                ${CMAKE_SOURCE_DIR}/tests/emulator/image/semihost_calls.S)

# ---- The ROM monitor of the emulated board: position-fixed code at address 0 -------------------
add_executable(monitor ${CMAKE_SOURCE_DIR}/emulator/monitor/monitor.S)
target_include_directories(monitor PRIVATE ${CMAKE_SOURCE_DIR}/emulator/monitor ${CMAKE_SOURCE_DIR}/BSP/include)
target_compile_options(monitor PRIVATE ${TARVO_CPU_OPTIONS} -marm)
set_target_properties(monitor PROPERTIES SUFFIX ".elf")
target_link_options(monitor PRIVATE ${TARVO_CPU_OPTIONS} -nostdlib -nostartfiles -Wl,-Ttext=0 -Wl,-e,0)
add_custom_command(TARGET monitor POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:monitor> $<TARGET_FILE_DIR:monitor>/monitor.bin VERBATIM)

# ---- Examples of firmware on the BSP ----------------------------------------------------------
add_subdirectory(${CMAKE_SOURCE_DIR}/examples ${CMAKE_BINARY_DIR}/examples)
