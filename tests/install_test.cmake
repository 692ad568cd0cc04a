# Installs the build into a scratch prefix and checks that all four
# programs and the manual page are there and that the programs run.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(player tarvolin tarvolin-rt tarvolin-std tarvolin-bare)
  set(program ${PREFIX}/bin/${player})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "${player} was not installed")
  endif()
  # With no playlist a player prints nothing and exits 0.
  execute_process(COMMAND ${program} RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${player} without arguments: status ${status}, output '${out}'")
  endif()
endforeach()
if(NOT EXISTS ${PREFIX}/share/man/man1/tarvolin.1)
  message(FATAL_ERROR "the manual page was not installed")
endif()
