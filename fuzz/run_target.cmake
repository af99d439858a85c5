# Runs one fuzz target as a test: its corpus and its regressions first, then RUNS inputs of its
# own from a fixed seed, so every run tries the same inputs. Inputs it finds go to WORK, never
# into the repository.
# Usage: cmake -DTARGET=fuzz_x -DNAME=x -DSOURCE=fuzz/ -DWORK=dir -DRUNS=n -P run_target.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/found)
set(inputs ${WORK}/found ${SOURCE}/corpus/${NAME})
if(EXISTS ${SOURCE}/regressions/${NAME})
  list(APPEND inputs ${SOURCE}/regressions/${NAME})
endif()
execute_process(COMMAND ${TARGET} -runs=${RUNS} -seed=1 -artifact_prefix=${WORK}/ ${inputs}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "fuzz target ${NAME} failed (${status}); the input that did it is in ${WORK}/")
endif()
