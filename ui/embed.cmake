# Turns the page's files into one generated C++ source. The page template is page.html with its
# own style sheet and script spliced in; the design-system sheets stay separate so that the page
# assembly can place them.
#   cmake -DSRC=<ui dir> -DOUT=<generated .cpp> -P embed.cmake
set(DELIM "QFEMBED")

function(read_asset var name)
  file(READ "${SRC}/${name}" content)
  string(FIND "${content}" ")${DELIM}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} contains the embedding delimiter")
  endif()
  set(${var} "${content}" PARENT_SCOPE)
endfunction()

read_asset(html page.html)
read_asset(page_css page.css)
read_asset(page_js page.js)
read_asset(theme_css theme.css)
read_asset(footer_css footer.css)

foreach(marker "/*@PAGE_CSS@*/" "/*@PAGE_JS@*/")
  string(FIND "${html}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker ${marker}")
  endif()
endforeach()
string(FIND "${page_js}" "</script" closes)
if(NOT closes EQUAL -1)
  message(FATAL_ERROR "page.js must not contain a closing script tag")
endif()
string(REPLACE "/*@PAGE_CSS@*/" "${page_css}" html "${html}")
string(REPLACE "/*@PAGE_JS@*/" "${page_js}" html "${html}")

set(out "// Generated from the files of ui/ at build time; do not edit.\n")
string(APPEND out "#include \"ui/assets.h\"\n\nnamespace quietfile::ui::assets {\n\n")
string(APPEND out "const std::string_view PAGE_TEMPLATE = R\"${DELIM}(${html})${DELIM}\";\n\n")
string(APPEND out "const std::string_view THEME_CSS = R\"${DELIM}(${theme_css})${DELIM}\";\n\n")
string(APPEND out "const std::string_view FOOTER_CSS = R\"${DELIM}(${footer_css})${DELIM}\";\n\n")
string(APPEND out "}  // namespace quietfile::ui::assets\n")

# Rewrite only on change, so that an unrelated rebuild does not recompile the page.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${out}")
