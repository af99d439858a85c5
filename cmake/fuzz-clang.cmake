# The compiler set-up of the fuzz build (a tree of its own, configured with this file as its
# toolchain): clang with libFuzzer's coverage hooks, AddressSanitizer and UndefinedBehaviorSanitizer
# over the whole host side, so a fault anywhere a parser reaches stops the fuzzer.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT
    "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
set(TARVO_FUZZ ON CACHE BOOL "Build the libFuzzer targets of fuzz/ instead of registering their runs" FORCE)
