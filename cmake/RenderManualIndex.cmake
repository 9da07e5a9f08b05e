# The manual's contents page: one entry per page, titled by its first heading.
#   cmake -DOUT=index.html -DPAGES="a.md|b.md" -P RenderManualIndex.cmake
string(REPLACE "|" ";" PAGES "${PAGES}")
set(items "")
foreach(page IN LISTS PAGES)
  file(STRINGS ${page} first REGEX "^# " LIMIT_COUNT 1)
  string(REGEX REPLACE "^# " "" title "${first}")
  get_filename_component(name ${page} NAME_WE)
  string(APPEND items "<li><a href=\"${name}.html\">${title}</a></li>\n")
endforeach()
file(WRITE ${OUT}.part "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vextor-8GX manual</title></head>\n<body>\n<h1>Vextor-8GX manual</h1>\n<ul>\n${items}</ul>\n</body></html>\n")
file(RENAME ${OUT}.part ${OUT})
