# The `docs` target: the BSP's API reference in HTML (docs/html/index.html in the build), from
# the headers' comments by Doxygen, made with every build (it takes a fraction of a second) and
# installed with the package. The suite runs it too, so an undocumented public function fails a
# test.
find_package(Doxygen)
if(NOT DOXYGEN_FOUND)
  message(STATUS "doxygen not found: no docs target (install doxygen for the BSP's API reference)")
  return()
endif()
set(TARVO_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
configure_file(${CMAKE_SOURCE_DIR}/cmake/Doxyfile.in ${CMAKE_BINARY_DIR}/Doxyfile @ONLY)
add_custom_target(docs ALL
  COMMAND Doxygen::doxygen ${CMAKE_BINARY_DIR}/Doxyfile
  COMMENT "The BSP's API reference: ${TARVO_DOCS_DIR}/html/index.html"
  VERBATIM)
install(DIRECTORY ${TARVO_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html)
if(TARVO_TESTS)
  add_test(NAME BspReference.EveryPublicNameIsDocumented COMMAND Doxygen::doxygen ${CMAKE_BINARY_DIR}/Doxyfile)
endif()
