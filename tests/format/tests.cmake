# Every C++ file of the repository is formatted as .clang-format says.
add_test(NAME format.clang_format COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-format.sh)
set_tests_properties(format.clang_format PROPERTIES LABELS nosan)
