# One soaked scene: REACH plays into SCENE from a fresh installation, EVENTS random events
# stay inside it, then (when given) REPLAY must still play to its end in the same data folder.
# A fault or, under the sanitizer build, a leak ends the simulator with a status other than 0.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SIM} --quiet --data ${WORK}/data --seed ${SEED} --soak ${EVENTS} ${REACH}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the soak of ${SCENE} ended with status ${status}:\n${out}${err}")
endif()
if(NOT out MATCHES "soak: ${EVENTS} events sent in ${SCENE}:")
  message(FATAL_ERROR "the soak did not run ${EVENTS} events in ${SCENE}:\n${out}${err}")
endif()
message(STATUS "${out}")
if(REPLAY)
  execute_process(COMMAND ${SIM} --quiet --data ${WORK}/data --trace ${WORK}/after.trace ${REPLAY}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "after the soak, ${REPLAY} no longer plays to its end (status ${status}):\n${err}")
  endif()
endif()
