# Writes OUTPUT, the C++ source of tarvo::version_text(): VERSION, followed by what `git describe`
# says of SOURCE_DIR when GIT is set and the tree is a git checkout. Run at every build; the file
# is rewritten only when its text changes, so an unchanged tree relinks nothing.
set(text "${VERSION}")
if(GIT)
  execute_process(COMMAND ${GIT} describe --always --dirty
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND describe)
    set(text "${VERSION} (git ${describe})")
  endif()
endif()
set(source "// Written by the build (cmake/version.cmake).\n#include \"app/version.h\"\n\nconst char *tarvo::version_text() { return \"${text}\"; }\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL source)
  file(WRITE ${OUTPUT} "${source}")
endif()
