# The compiler set-up of the fuzz build (a tree of its own, configured with this file as its
# toolchain): clang with libFuzzer's coverage hooks, AddressSanitizer and UndefinedBehaviorSanitizer
# over the whole host side, so a fault anywhere a parser reaches stops the fuzzer; the few
# functions fuzz/uninstrumented.txt names go without the coverage hooks.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(TARVO_UNINSTRUMENTED ${CMAKE_CURRENT_LIST_DIR}/../fuzz/uninstrumented.txt)
set(CMAKE_CXX_FLAGS_INIT
    "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
     -fsanitize-coverage-ignorelist=${TARVO_UNINSTRUMENTED}")
set(TARVO_FUZZ ON CACHE BOOL "Build the libFuzzer targets of fuzz/ instead of registering their runs" FORCE)
