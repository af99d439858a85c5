# tarvo_write_c_registers(HEADER OUTPUT)
#
# Writes OUTPUT, the C view of a register header's C++ declarations: one macro per
# `inline constexpr` line, under the same name, with its comment. A register becomes an lvalue
# of its width at its address, a field a `field_t` compound literal, a constant its value in its
# type (`F.bits(v)` read as `field_bits(F, v)`). The C++ lines stay the one declaration of each
# fact; C sees them through this file.
include_guard(GLOBAL)

function(tarvo_write_c_registers header output)
  file(STRINGS ${header} lines REGEX "^inline constexpr ")
  get_filename_component(header_name ${header} NAME)
  set(text "// Generated from ${header_name}: its registers, fields and constants for C.\n")
  set(declaration "^inline constexpr (const char \\*|[A-Za-z0-9_]+) ?([A-Za-z0-9_]+)(\\{([^}]*)\\}| = ([^;]*));(.*)$")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${declaration}")
      message(FATAL_ERROR "${header}: no C form for: ${line}")
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(braced "${CMAKE_MATCH_4}")
    set(value "${CMAKE_MATCH_5}")
    set(comment "${CMAKE_MATCH_6}")
    if(type MATCHES "^reg([0-9]+)$")
      set(c_value "(*(volatile uint${CMAKE_MATCH_1} *)${braced})")
    elseif(type STREQUAL "field_t")
      set(c_value "((field_t){${braced}})")
    elseif(type STREQUAL "const char *")
      set(c_value "${value}")
    else()
      string(REGEX REPLACE "([A-Za-z0-9_]+)\\.bits\\(" "field_bits(\\1, " value "${value}")
      set(c_value "((${type})(${value}))")
    endif()
    string(APPEND text "#define ${name} ${c_value}${comment}\n")
  endforeach()
  file(WRITE ${output}.tmp "${text}")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
