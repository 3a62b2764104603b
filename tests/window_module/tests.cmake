# The command line of the built program loads no GUI library; the window comes from its module.
add_test(NAME window_module.command_line_loads_no_gui
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check.sh $<TARGET_FILE:quietfile>
                 $<IF:$<BOOL:${QUIETFILE_GUI}>,gui,nogui>)
