# upl_discover_tests(target LABELS label...)
# gtest_discover_tests of CMake 3.25 splits a list value given in PROPERTIES
# ("a;b" becomes two arguments), so the labels are set after discovery from
# the discovered test names instead.
function(upl_discover_tests target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 60)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script}
       "if(DEFINED ${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# upl_check_exports(name library [NEEDED soname] SYMBOLS symbol...)
# A test that the shared library defines exactly these dynamic symbols and,
# with NEEDED, that it loads that library by name without binding its calls
# locally.
find_program(UPL_NM NAMES nm llvm-nm REQUIRED)
find_program(UPL_READELF NAMES readelf llvm-readelf REQUIRED)
function(upl_check_exports name library)
  cmake_parse_arguments(ARG "" "NEEDED" "SYMBOLS" ${ARGN})
  list(SORT ARG_SYMBOLS)
  string(REPLACE ";" "," expected "${ARG_SYMBOLS}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DNM=${UPL_NM} -DREADELF=${UPL_READELF}
                   -DLIB=$<TARGET_FILE:${library}> -DEXPECTED=${expected} -DNEEDED=${ARG_NEEDED}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endfunction()
