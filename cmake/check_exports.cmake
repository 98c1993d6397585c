# Compares the defined dynamic symbols of LIB (listed with NM) with EXPECTED
# (comma-separated, sorted). With NEEDED, also checks that LIB names that
# library as needed (read with READELF) and does not bind its own symbols
# locally (-Bsymbolic), so that the needed library's symbols can be replaced.
string(REPLACE "," ";" expected "${EXPECTED}")
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIB}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  # "name[@version] type value size"; a version node (type A) is no symbol.
  if(line MATCHES "^([^ @]+)[^ ]* ([A-Za-z])" AND NOT CMAKE_MATCH_2 STREQUAL "A")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIB} exports [${names}], expected [${expected}]")
endif()

if(NEEDED)
  execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${LIB}")
  endif()
  string(REPLACE "." "\\." needed "${NEEDED}")
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${needed}\\]")
    message(FATAL_ERROR "${NEEDED} is not a needed library of ${LIB}:\n${dynamic}")
  endif()
  if(dynamic MATCHES "SYMBOLIC")
    message(FATAL_ERROR "${LIB} binds its symbols locally (-Bsymbolic)")
  endif()
endif()
