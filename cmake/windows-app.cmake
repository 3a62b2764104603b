# quietfile.exe on Windows: a windowed program (no console flashes when it is started from
# Explorer; its command line attaches to the console it was typed in), with its icon, version and
# manifest, and the WebView2 loader DLL beside it.
target_link_libraries(quietfile PRIVATE qf_app)
if(NOT QUIETFILE_GUI)
  return()
endif()

set(QF_WEBVIEW2_SDK "" CACHE PATH "The WebView2 SDK's build/native folder (scripts/windows/webview2-sdk.sh prints it)")
if(NOT EXISTS "${QF_WEBVIEW2_SDK}/include/WebView2.h" OR NOT EXISTS "${QF_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
  message(FATAL_ERROR "The Windows window needs the WebView2 SDK: set QF_WEBVIEW2_SDK to the folder "
                      "scripts/windows/webview2-sdk.sh prints, or build with -DQUIETFILE_GUI=OFF")
endif()
set_target_properties(quietfile PROPERTIES WIN32_EXECUTABLE ON)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QF_ICON_PNGS ${PROJECT_SOURCE_DIR}/app/data/icons/quietfile-256.png
                 ${PROJECT_SOURCE_DIR}/app/data/icons/quietfile-128.png
                 ${PROJECT_SOURCE_DIR}/app/data/icons/quietfile-48.png)
# The icon is made from the project's pictures at build time; it ships beside the program too,
# where the window finds it by name.
set(QF_ICO ${CMAKE_BINARY_DIR}/Quietfile.ico)
add_custom_command(OUTPUT ${QF_ICO}
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make-ico.py ${QF_ICO} ${QF_ICON_PNGS}
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make-ico.py ${QF_ICON_PNGS} VERBATIM)

# Four parts for the version resource and the manifest's assembly identity.
set(QF_VERSION_PARTS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(TRANSFORM QF_VERSION_PARTS REPLACE "^$" "0")
string(JOIN "," QF_VERSION_COMMAS ${QF_VERSION_PARTS})
string(JOIN "." QF_VERSION4 ${QF_VERSION_PARTS})
set(QF_MANIFEST ${CMAKE_BINARY_DIR}/quietfile.manifest)
configure_file(${PROJECT_SOURCE_DIR}/app/quietfile.manifest.in ${QF_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/app/quietfile.rc.in ${CMAKE_BINARY_DIR}/quietfile.rc @ONLY)
target_sources(quietfile PRIVATE ${CMAKE_BINARY_DIR}/quietfile.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/quietfile.rc PROPERTIES OBJECT_DEPENDS "${QF_ICO};${QF_MANIFEST}")

# mingw cannot link Microsoft's static loader library; the program opens this DLL at run time.
set(QF_WEBVIEW2_LOADER ${CMAKE_BINARY_DIR}/WebView2Loader.dll)
add_custom_command(OUTPUT ${QF_WEBVIEW2_LOADER}
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QF_WEBVIEW2_SDK}/x64/WebView2Loader.dll ${QF_WEBVIEW2_LOADER}
                   DEPENDS ${QF_WEBVIEW2_SDK}/x64/WebView2Loader.dll VERBATIM)
add_custom_target(qf_windows_files DEPENDS ${QF_ICO} ${QF_WEBVIEW2_LOADER})
add_dependencies(quietfile qf_windows_files)
