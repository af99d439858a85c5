# tarvo_add_firmware(NAME [ALL_DRIVERS] [STDIO] SOURCES...)
#
# A board image built on the BSP (target tarvo::bsp): NAME.elf, linked to run from RAM at
# 0x0c100000 with `main` first, and beside it NAME.bin (the raw image), NAME.lst (its
# disassembly) and NAME.map. The build fails when the image breaks a rule of the board: `main`
# not at the load address, an instruction the ARM7TDMI lacks, or a global that needs a
# constructor (the board runs none).
#
# ALL_DRIVERS links every driver of the BSP, not only those the image calls: for a test bench
# whose drivers are called from outside (a debugger, the emulator's test API).
#
# STDIO links newlib's C library (its reduced printf, without floating point) with the BSP's
# system calls (tarvo::stdio): printf, puts and getchar on the console, malloc on the heap
# between .bss and the stacks. Without it the image is freestanding, with no C library.
#
# A project that sets no build type gets -Og -g: code a debugger follows line by line, and the
# debugging information gdb needs. A build type (Release, RelWithDebInfo, ...) gives its own.
include_guard(GLOBAL)

# CMake knows the whole-archive link feature for hosted platforms only; GNU ld on the board's
# bare-metal target has it too.
if(NOT DEFINED CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE)
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
endif()

function(tarvo_add_firmware name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL_DRIVERS;STDIO" "" "")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarvo_add_firmware(${name}): no source files given")
  endif()
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT CMAKE_BUILD_TYPE AND NOT multi_config)
    target_compile_options(${name} PRIVATE -Og -g)
  endif()
  # The system calls go in whole: the C library, linked after them, is what calls them.
  if(arg_STDIO)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tarvo::stdio>")
  endif()
  if(arg_ALL_DRIVERS)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tarvo::bsp>")
  else()
    target_link_libraries(${name} PRIVATE tarvo::bsp)
  endif()
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${TARVO_BSP_LINKER_SCRIPT}")
  set(image $<TARGET_FILE_DIR:${name}>/${name})
  target_link_options(${name} PRIVATE -Wl,-Map=${image}.map)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${image}.bin
    COMMAND ${CMAKE_OBJDUMP} -d $<TARGET_FILE:${name}> > ${image}.lst
    COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_image.sh $<TARGET_FILE:${name}> ${image}.lst
    VERBATIM)
endfunction()
