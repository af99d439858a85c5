# Turns a binary file into a C++ source defining NAME[] and NAME_SIZE_VAR.
# Usage: cmake -DINPUT=f.bin -DOUTPUT=f.cpp -DNAME=kMonitorRom -DSIZE_NAME=kMonitorRomSize -P embed.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\n#include <cstddef>\nnamespace tarvo {\nextern const unsigned char ${NAME}[];\nextern const std::size_t ${SIZE_NAME};\nconst unsigned char ${NAME}[] = {${bytes}};\nconst std::size_t ${SIZE_NAME} = ${size};\n}\n")
