# Renders one Markdown page of docs/ into an HTML page of the manual.
#   cmake -DCMARK=... -DIN=page.md -DOUT=page.html -P RenderManualPage.cmake
execute_process(COMMAND ${CMARK} -e table --to html ${IN} OUTPUT_VARIABLE body RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmark failed on ${IN}")
endif()
# Links between the pages point at their rendered form.
# (Two passes: CMake refuses a reference to an optional group that did not match.)
string(REGEX REPLACE "href=\"([A-Za-z0-9_.-]+)\\.md#([^\"]*)\"" "href=\"\\1.html#\\2\"" body "${body}")
string(REGEX REPLACE "href=\"([A-Za-z0-9_.-]+)\\.md\"" "href=\"\\1.html\"" body "${body}")
# Every section heading gets an anchor named as on the forges (lower case,
# punctuation dropped, spaces to hyphens), so Help can open a dialog's section.
# (Semicolons, as in &quot;, would split CMake's lists: they are put aside.)
string(REPLACE ";" "@VX8_SEMICOLON@" body "${body}")
string(REGEX MATCHALL "<h[2-4]>[^\n]*</h[2-4]>" headings "${body}")
foreach(h IN LISTS headings)
  string(REGEX REPLACE "<[^>]*>" "" text "${h}")
  string(REGEX REPLACE "&[a-z]+@VX8_SEMICOLON@|&#[0-9]+@VX8_SEMICOLON@" "" text "${text}")
  string(REPLACE "@VX8_SEMICOLON@" "" text "${text}")
  string(TOLOWER "${text}" slug)
  string(REGEX REPLACE "[^a-z0-9 _-]" "" slug "${slug}")
  string(STRIP "${slug}" slug)
  string(REPLACE " " "-" slug "${slug}")
  string(REGEX REPLACE "^<h([2-4])>" "<h\\1 id=\"${slug}\"><a name=\"${slug}\"></a>" anchored "${h}")
  string(REPLACE "${h}" "${anchored}" body "${body}")
endforeach()
string(REPLACE "@VX8_SEMICOLON@" ";" body "${body}")
string(REGEX MATCH "<h1>[^<]*</h1>" heading "${body}")
string(REGEX REPLACE "</?h1>" "" title "${heading}")
file(WRITE ${OUT}.part "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>${title}</title>
<style>table{border-collapse:collapse} td,th{border:1px solid #999;padding:2px 6px}</style></head>\n<body>\n<p><a href=\"index.html\">Contents</a></p>\n${body}</body></html>\n")
file(RENAME ${OUT}.part ${OUT})
