# The manual against the program's help, and the Debian package made from this build.
add_test(NAME package.manual_options
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/manual_options.py $<TARGET_FILE:quietfile>
                 ${PROJECT_SOURCE_DIR}/docs/quietfile.1)
# cpack reuses this build's binary; the package's dependencies are those of the full program, so
# the test needs the window. It is quick only in a normal build (the sanitizer build's binary is
# large and its runtime would become a dependency), hence "nosan".
if(QUIETFILE_GUI)
  add_test(NAME package.deb
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_deb.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${QUIETFILE_APP_ID})
  set_tests_properties(package.deb PROPERTIES LABELS "nosan;package" TIMEOUT 300)
endif()
