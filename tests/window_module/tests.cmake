# The command line of the built program loads no GUI library; the window comes from its module.
add_test(NAME window_module.command_line_loads_no_gui
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check.sh $<TARGET_FILE:quietfile>
                 $<IF:$<BOOL:${QUIETFILE_GUI}>,gui,nogui>)
# The PDF code is a module opened on the first PDF; the program and its window do not link qpdf.
if(TARGET quietfile-pdf)
  add_test(NAME window_module.pdf_module_on_demand
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pdf_module.sh $<TARGET_FILE:quietfile> ${PROJECT_SOURCE_DIR}
                   $<$<BOOL:${QUIETFILE_GUI}>:$<TARGET_FILE:quietfile-window>>)
endif()
