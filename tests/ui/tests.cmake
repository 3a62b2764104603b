# The page in headless Chromium (Playwright from tests/ui/node_modules, set up by
# scripts/setup-test-tools.sh). Screenshots land in build/ui-artifacts.
foreach(suite page batch dialogs)
  add_test(NAME ui.${suite} COMMAND node --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/${suite}.test.js)
  set_tests_properties(ui.${suite} PROPERTIES
    LABELS nosan
    TIMEOUT 300
    ENVIRONMENT "QF_WRITE_PAGE=$<TARGET_FILE:qf_write_page>;QF_UI_ARTIFACTS=${CMAKE_BINARY_DIR}/ui-artifacts")
endforeach()

# The Windows window's bridge script over a stand-in for WebView2's chrome.webview, as the
# Windows shell injects it.
add_executable(qf_write_bridge ${CMAKE_CURRENT_LIST_DIR}/tools/write_bridge.cpp)
target_link_libraries(qf_write_bridge PRIVATE qf_app)
add_test(NAME ui.bridge_webview2 COMMAND node --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/bridge_webview2.test.js)
set_tests_properties(ui.bridge_webview2 PROPERTIES
  LABELS nosan
  TIMEOUT 300
  ENVIRONMENT "QF_WRITE_PAGE=$<TARGET_FILE:qf_write_page>;QF_WRITE_BRIDGE=$<TARGET_FILE:qf_write_bridge>;QF_UI_ARTIFACTS=${CMAKE_BINARY_DIR}/ui-artifacts")

add_test(NAME ui.update COMMAND node --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/update.test.js)
set_tests_properties(ui.update PROPERTIES
  LABELS nosan
  TIMEOUT 300
  ENVIRONMENT "QF_WRITE_PAGE=$<TARGET_FILE:qf_write_page>;QF_UI_ARTIFACTS=${CMAKE_BINARY_DIR}/ui-artifacts")

# The C++ side of the page (footer builder, assembly) joins test_ui.
if(TARGET test_ui)
  target_link_libraries(test_ui PRIVATE qf_ui)
endif()
