# Initial cache of the sanitizer build (`cmake -C cmake/sanitize.cmake`, used by
# `./tarvo test --sanitize` in build-asan/): the host side built with AddressSanitizer and
# UndefinedBehaviorSanitizer, every finding fatal, so the whole suite runs under both.
#
# AddressSanitizer's instrumentation makes GCC 12 see uninitialised reads that are not there
# inside <regex> (its std::function members, GCC bug 105562), so that one warning is off in this
# build only; the normal build, compiled from the same sources, still reports it everywhere.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -Wno-maybe-uninitialized"
    CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
# The fuzz targets carry both sanitizers themselves and already run in the normal suite.
set(TARVO_FUZZ_TESTS OFF CACHE BOOL "")
# The Python module would need the sanitizers' runtime loaded into the interpreter before it;
# it is a thin layer over the board API, whose tests run here.
set(TARVO_PYTHON OFF CACHE BOOL "")
