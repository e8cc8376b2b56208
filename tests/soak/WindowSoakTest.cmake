# Runs zoviz-window-soak for 8 upgrades with a fixed seed and checks its figures: every upgrade
# counted, at least one completed with the exact image (the tool compares the simulator's stored
# image with the one sent), a refusal counted with its reason, and none that ended without a
# reason, reported success with another image or hung. Exit 1 is the tool's verdict on memory
# too, so only the figures decide here; any other status (a usage error, a window held, a crash)
# fails.
#   cmake -DSOAK=PATH/zoviz-window-soak -P WindowSoakTest.cmake
set(upgrades 8)
execute_process(
  COMMAND "${SOAK}" --upgrades ${upgrades} --seed 1 --
    --split --noise 12 --refuse-chunk-rate 0.3 --refuse-request-rate 0.1 --refuse-end-rate 0.1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
message("${out}${err}")
if(NOT status MATCHES "^[01]$")
  message(FATAL_ERROR "zoviz-window-soak ended with ${status}")
endif()

# The count on the figure's row.
function(figure name variable)
  if(NOT out MATCHES "\n  ${name} +([0-9]+)\n")
    message(FATAL_ERROR "no figure \"${name}\" in the output")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

figure("completed with the exact image" completed)
figure("failed with a clear reason" failed)
figure("failed without a clear reason" unclear)
figure("reported success with another image" wrong)
figure("hangs" hangs)
math(EXPR counted "${completed} + ${failed} + ${unclear} + ${wrong} + ${hangs}")
if(NOT counted EQUAL upgrades OR NOT out MATCHES "soak: ${upgrades} upgrades through the window")
  message(FATAL_ERROR "${counted} upgrades counted, not ${upgrades}")
endif()
if(completed LESS 1 OR failed LESS 1)
  message(FATAL_ERROR "expected exact images and a refusal with its reason: ${completed} exact, ${failed} failed")
endif()
if(NOT unclear EQUAL 0 OR NOT wrong EQUAL 0 OR NOT hangs EQUAL 0)
  message(FATAL_ERROR "${unclear} without a reason, ${wrong} with another image, ${hangs} hangs")
endif()
