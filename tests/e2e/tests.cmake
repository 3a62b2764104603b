# The real program's window under Xvfb. Labelled "e2e" and "display" so machines without a display
# server can leave it out (ctest -LE display); it exits 77 (skipped) when Xvfb is missing.
if(NOT QUIETFILE_GUI)
  return()
endif()
set(QF_E2E_ARTIFACTS ${CMAKE_BINARY_DIR}/test-artifacts/e2e)
set(QF_E2E_FLAGS)
# While the bridge answers scrub calls with its stand-in, the scrub stage reports itself skipped.
if(EXISTS ${PROJECT_SOURCE_DIR}/app/scrub_pending.cpp)
  list(APPEND QF_E2E_FLAGS --scrub-ops-pending)
endif()
foreach(stage inspect paste scrub inplace)
  add_test(NAME e2e.window_${stage}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/window_e2e.py --binary $<TARGET_FILE:quietfile>
                   --stage ${stage} --artifacts ${QF_E2E_ARTIFACTS} ${QF_E2E_FLAGS})
  set_tests_properties(e2e.window_${stage} PROPERTIES LABELS "e2e;display" SKIP_RETURN_CODE 77 TIMEOUT 240
                       RESOURCE_LOCK quietfile_display)
endforeach()
# Files named on the command line, and a second launch handing its files to the open window.
add_test(NAME e2e.window_open
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/open_e2e.py --binary $<TARGET_FILE:quietfile>)
set_tests_properties(e2e.window_open PROPERTIES LABELS "e2e;display" SKIP_RETURN_CODE 77 TIMEOUT 240
                     RESOURCE_LOCK quietfile_display)
