# One e2e test: plays REPLAY in the simulator from a fresh data folder with a trace,
# then, when REPLAY's .trace-expect file exists, checks the trace against it, and when
# its .trace-sha256 file (PINNED) exists, checks the whole trace's SHA-256 against it.
file(REMOVE_RECURSE ${DATA})
execute_process(COMMAND ${SIM} --quiet --data ${DATA} --trace ${TRACE} ${REPLAY} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "plumtopia-sim exited with status ${status}; trace in ${TRACE}")
endif()
if(EXISTS ${EXPECTED})
  execute_process(COMMAND ${CHECK} ${TRACE} ${EXPECTED} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the trace ${TRACE} lacks what ${EXPECTED} promises")
  endif()
endif()
if(PINNED AND EXISTS ${PINNED})
  file(READ ${PINNED} pinned)
  string(STRIP "${pinned}" pinned)
  file(SHA256 ${TRACE} actual)
  if(NOT actual STREQUAL pinned)
    message(FATAL_ERROR "the trace ${TRACE} hashes to ${actual}, not to the ${pinned} pinned in ${PINNED}; "
                        "if the change in behaviour is meant, pin the new hash")
  endif()
endif()
