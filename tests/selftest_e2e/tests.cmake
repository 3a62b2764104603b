# The real binary's --selfcheck, run in a sealed environment (see run.sh).
add_test(NAME selftest_e2e.selfcheck
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:quietfile>)
