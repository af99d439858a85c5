# Writes, for the address cross-check test, one `{"NAME", NAME.address},` line per register the
# firmware's register header declares, so the test compiles the header itself and sees every one.
#   cmake -DHEADER=s3c44b0x.h -DOUTPUT=registers.inc -P register_list.cmake
file(STRINGS ${HEADER} lines REGEX "^inline constexpr reg(8|16|32) [A-Za-z0-9_]+\\{")
set(text "// Generated from ${HEADER}.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr reg[0-9]+ ([A-Za-z0-9_]+)\\{.*" "\\1" name "${line}")
  string(APPEND text "{\"${name}\", ${name}.address},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
