# The page in Russian, Japanese and German: texts from the catalogue, nothing overflowing its box,
# and screenshots in build/ui-artifacts (uses the browser harness of tests/ui).
add_test(NAME ui.locales COMMAND node --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/locales.test.js)
set_tests_properties(ui.locales PROPERTIES
  LABELS nosan
  TIMEOUT 300
  ENVIRONMENT "QF_WRITE_PAGE=$<TARGET_FILE:qf_write_page>;QF_UI_ARTIFACTS=${CMAKE_BINARY_DIR}/ui-artifacts")
