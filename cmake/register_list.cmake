# Writes, for the address cross-check test, one `{"NAME", NAME.address},` line per register the
# firmware's register header declares, and one `{"NAME", BIT_NAME},` line per interrupt bit, so
# the test compiles the header itself and sees every one.
#   cmake -DHEADER=s3c44b0x.h -DOUTPUT=registers.inc -DBITS_OUTPUT=bits.inc -P register_list.cmake
function(write_if_different output text)
  file(WRITE ${output}.tmp "${text}")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
endfunction()

file(STRINGS ${HEADER} lines REGEX "^inline constexpr reg(8|16|32) [A-Za-z0-9_]+\\{")
set(text "// Generated from ${HEADER}.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr reg[0-9]+ ([A-Za-z0-9_]+)\\{.*" "\\1" name "${line}")
  string(APPEND text "{\"${name}\", ${name}.address},\n")
endforeach()
write_if_different(${OUTPUT} "${text}")

file(STRINGS ${HEADER} lines REGEX "^inline constexpr uint32 BIT_[A-Za-z0-9_]+ =")
set(text "// Generated from ${HEADER}.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr uint32 BIT_([A-Za-z0-9_]+) =.*" "\\1" name "${line}")
  string(APPEND text "{\"${name}\", BIT_${name}},\n")
endforeach()
write_if_different(${BITS_OUTPUT} "${text}")
