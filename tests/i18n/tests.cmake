add_test(NAME i18n.catalogue_keys COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/check_keys.py)
set_tests_properties(i18n.catalogue_keys PROPERTIES LABELS nosan)
add_test(NAME i18n.catalogue_checks_find_faults COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/check_keys.py --self-test)
set_tests_properties(i18n.catalogue_checks_find_faults PROPERTIES LABELS nosan)
