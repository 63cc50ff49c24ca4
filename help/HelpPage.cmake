# Builds the user guide: Markdown through cmark-gfm, anchors on the section headings so the
# guide's own links work, every picture put inside the page as a data address so the guide is
# one file that can be copied or installed alone, then the page template around it.
#
# cmake -DCMARK=... -DSOURCE=guide.md -DTEMPLATE=page.html.in -DOUTPUT=guide.html
#       -DVERSION=x.y -P HelpPage.cmake
foreach(var CMARK SOURCE TEMPLATE OUTPUT VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HelpPage.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${CMARK} --unsafe --extension table --extension autolink ${SOURCE}
  OUTPUT_VARIABLE body RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmark-gfm failed on ${SOURCE}: ${status}")
endif()

# "## Getting started" links as #getting-started.
string(REGEX MATCHALL "<h[1-3]>[^<]*</h[1-3]>" headings "${body}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "<h([1-3])>([^<]*)</h[1-3]>" "\\1" level "${heading}")
  string(REGEX REPLACE "<h[1-3]>([^<]*)</h[1-3]>" "\\1" text "${heading}")
  string(TOLOWER "${text}" slug)
  string(REGEX REPLACE "&[a-z]+;" "" slug "${slug}")
  string(REGEX REPLACE "[^a-z0-9]+" "-" slug "${slug}")
  string(REGEX REPLACE "^-|-$" "" slug "${slug}")
  string(REPLACE "${heading}" "<h${level} id=\"${slug}\">${text}</h${level}>" body "${body}")
endforeach()

# Pictures are named relative to the guide's folder.
get_filename_component(base "${SOURCE}" DIRECTORY)
string(REGEX MATCHALL "src=\"[^\":]+\\.png\"" pictures "${body}")
foreach(picture IN LISTS pictures)
  string(REGEX REPLACE "src=\"([^\"]+)\"" "\\1" name "${picture}")
  if(NOT EXISTS "${base}/${name}")
    message(FATAL_ERROR "The guide shows ${name}, which does not exist")
  endif()
  execute_process(COMMAND base64 -w0 "${base}/${name}" OUTPUT_VARIABLE data
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot read ${base}/${name}")
  endif()
  string(REPLACE "${picture}" "src=\"data:image/png;base64,${data}\"" body "${body}")
endforeach()

set(HELP_BODY "${body}")
set(HELP_VERSION "${VERSION}")
configure_file(${TEMPLATE} ${OUTPUT}.tmp @ONLY)
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
