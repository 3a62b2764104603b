# Turns the page's files into one generated C++ source. The page template is page.html with its
# own style sheet and the joined script spliced in; the design-system sheets stay separate so that
# the page assembly can place them, and each window injects its half of the bridge itself.
#   cmake -DSRC=<ui dir> -DOUT=<generated .cpp> -P embed.cmake
set(DELIM "QFEMBED")
get_filename_component(SRC "${SRC}" ABSOLUTE)

function(read_asset var name)
  file(READ "${SRC}/${name}" content)
  string(FIND "${content}" ")${DELIM}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} contains the embedding delimiter")
  endif()
  set(${var} "${content}" PARENT_SCOPE)
endfunction()

# The page's script: the files of js/, joined in this order into one inline script. Later files
# use what earlier ones define at load time (the state first, the event wiring and start-up last).
set(PAGE_SCRIPTS state helpers bridge i18n appearance cards batch options dialogs tooltip input updates boot)

# A script file left out of the order would silently be missing from the page.
file(GLOB present RELATIVE "${SRC}/js" "${SRC}/js/*.js")
set(listed ${PAGE_SCRIPTS})
list(TRANSFORM listed APPEND ".js")
list(SORT present)
list(SORT listed)
if(NOT present STREQUAL listed)
  message(FATAL_ERROR "ui/js holds ${present} but the page script joins ${listed}")
endif()

read_asset(html page.html)
read_asset(page_css page.css)
read_asset(theme_css theme.css)
read_asset(footer_css footer.css)
read_asset(bridge_gtk bridge_gtk.js)
read_asset(bridge_webview2 bridge_webview2.js)

set(page_js "")
foreach(name ${PAGE_SCRIPTS})
  read_asset(part "js/${name}.js")
  string(FIND "${part}" "</script" closes)
  if(NOT closes EQUAL -1)
    message(FATAL_ERROR "js/${name}.js must not contain a closing script tag")
  endif()
  string(APPEND page_js "${part}\n")
endforeach()

foreach(marker "/*@PAGE_CSS@*/" "/*@PAGE_JS@*/")
  string(FIND "${html}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker ${marker}")
  endif()
endforeach()
foreach(bridge bridge_gtk bridge_webview2)
  string(FIND "${${bridge}}" "/*@OPERATIONS@*/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${bridge}.js lacks the marker /*@OPERATIONS@*/")
  endif()
endforeach()
string(REPLACE "/*@PAGE_CSS@*/" "${page_css}" html "${html}")
string(REPLACE "/*@PAGE_JS@*/" "${page_js}" html "${html}")

set(out "// Generated from the files of ui/ at build time; do not edit.\n")
string(APPEND out "#include \"ui/assets.h\"\n\nnamespace quietfile::ui::assets {\n\n")
string(APPEND out "const std::string_view PAGE_TEMPLATE = R\"${DELIM}(${html})${DELIM}\";\n\n")
string(APPEND out "const std::string_view THEME_CSS = R\"${DELIM}(${theme_css})${DELIM}\";\n\n")
string(APPEND out "const std::string_view FOOTER_CSS = R\"${DELIM}(${footer_css})${DELIM}\";\n\n")
string(APPEND out "const std::string_view BRIDGE_GTK_JS = R\"${DELIM}(${bridge_gtk})${DELIM}\";\n\n")
string(APPEND out "const std::string_view BRIDGE_WEBVIEW2_JS = R\"${DELIM}(${bridge_webview2})${DELIM}\";\n\n")
string(APPEND out "}  // namespace quietfile::ui::assets\n")

# Rewrite only on change, so that an unrelated rebuild does not recompile the page.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${out}")
