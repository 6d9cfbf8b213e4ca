# The simulator's command line: exit statuses and messages for each kind of outcome.
function(expect_run status pattern)
  execute_process(COMMAND ${SIM} --quiet ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL status)
    message(FATAL_ERROR "plumtopia-sim ${ARGN}: exit status ${got}, expected ${status}\n${out}${err}")
  endif()
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "plumtopia-sim ${ARGN}: output does not match '${pattern}':\n${out}${err}")
  endif()
endfunction()

set(cli ${CMAKE_CURRENT_LIST_DIR}/cli)
expect_run(0 "first done" ${cli}/two_scripts_a.replay ${cli}/two_scripts_b.replay)
expect_run(1 "failing_expect.replay:3: expected scene LevelScreen, found scene MainScreen"
           ${cli}/failing_expect.replay)
expect_run(2 "bad_line.replay:2: expected a command, found 'jump'" ${cli}/bad_line.replay)
expect_run(2 "missing.replay:0: expected a readable script" ${cli}/missing.replay)
expect_run(2 "unknown option '--fast'" --fast ${cli}/two_scripts_a.replay)
expect_run(2 "--seed needs a whole number" --seed x ${cli}/two_scripts_a.replay)
expect_run(2 "unknown host method 'openDoor'" --host-missing openDoor ${cli}/two_scripts_a.replay)
expect_run(0 "" --host-missing showNativeAlert --seed 3 ${cli}/no_alert_host.replay)
expect_run(0 "monkey: 50 events sent:.*scenes visited: MainScreen" --monkey 50 --seed 2)
# The soak stays in the scene the scripts ended in (the title from launch), making it again when left.
expect_run(0 "soak: 300 events sent in MainScreen:" --soak 300 --seed 2)
expect_run(0 "soak: 300 events sent in LevelScreen:.*; re-entered [1-9][0-9]* times" --soak 300 --seed 2 ${CMAKE_CURRENT_LIST_DIR}/soak/to_town_map.replay)
expect_run(2 "--soak needs a whole number" --soak -1)
# A bad line anywhere stops the run before anything is played.
expect_run(2 "bad_line.replay:2:" ${cli}/two_scripts_a.replay ${cli}/bad_line.replay)

# Determinism: the same seed gives the same trace, event for event.
foreach(run a b)
  expect_run(0 "monkey: 1000 events" --monkey 1000 --seed 11 --trace ${CMAKE_CURRENT_BINARY_DIR}/monkey-${run}.trace)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CMAKE_CURRENT_BINARY_DIR}/monkey-a.trace
                        ${CMAKE_CURRENT_BINARY_DIR}/monkey-b.trace RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "two monkey runs with one seed gave different traces")
endif()

# Nesting beyond 64 is refused before anything runs, never a crash (20,000 deep once overflowed the stack).
string(REPEAT "repeat 1\n" 20000 opens)
string(REPEAT "end\n" 20000 ends)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deep_nesting.replay "${opens}tap 1 1\n${ends}")
expect_run(2 "deep_nesting.replay:65: expected at most 64 nested 'repeat' blocks"
           ${CMAKE_CURRENT_BINARY_DIR}/deep_nesting.replay)
# A shared replay cannot write a screenshot outside the folder it runs in.
expect_run(2 "absolute_screenshot.replay:2: expected a plain file name" ${cli}/absolute_screenshot.replay)
# Screenshots are written while play goes on; a failed write still fails the run at its line.
file(REMOVE_RECURSE blocked_shot.png)
file(WRITE blocked_shot.png/keep "a folder where the screenshot should go")
expect_run(1 "blocked_screenshot_last.replay:4: expected screenshot written to blocked_shot.png, found an error"
           ${cli}/blocked_screenshot_last.replay)
expect_run(1 "blocked_screenshot_then_more.replay:3: expected screenshot written to blocked_shot.png, found an error"
           ${cli}/blocked_screenshot_then_more.replay)
file(REMOVE_RECURSE blocked_shot.png next_shot.png)
set(shots shot_first.png shot_same.png shot_second.png shot_third.png)
file(REMOVE ${shots})
expect_run(0 "" ${cli}/overlapping_screenshots.replay)
foreach(shot ${shots})
  if(NOT EXISTS ${shot})
    message(FATAL_ERROR "overlapping_screenshots.replay: ${shot} was not written")
  endif()
endforeach()
file(SHA256 shot_same.png same)
file(SHA256 shot_second.png second)
file(SHA256 shot_first.png first)
if(NOT same STREQUAL second OR same STREQUAL first)
  message(FATAL_ERROR "overlapping_screenshots.replay: shot_same.png is not the later of its two pictures")
endif()
file(REMOVE ${shots})
