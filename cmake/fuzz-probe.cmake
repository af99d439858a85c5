# Sets TARVO_HAVE_LIBFUZZER when clang++ can build and link a libFuzzer target with the
# sanitizers of the fuzz build, and TARVO_FUZZ_PACKAGES to the Debian packages that provide them.
set(TARVO_FUZZ_PACKAGES "clang libclang-rt-dev")
find_program(TARVO_CLANGXX clang++)
set(TARVO_HAVE_LIBFUZZER OFF)
if(TARVO_CLANGXX)
  set(probe ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe}.cpp "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n")
  execute_process(COMMAND ${TARVO_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(TARVO_HAVE_LIBFUZZER ON)
  endif()
endif()
