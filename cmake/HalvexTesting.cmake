# Test registration shared by every folder.
#
# halvex_add_qtest(<name> SOURCES <files...> LIBS <targets...>
#                  [TZS <zone...>] [WRAP <command...>] [E2E])
# builds one QtTest executable and registers it with CTest, once per time zone
# in TZS (TZ=UTC when none is given).  WRAP puts a launcher in front of the
# executable (for example a private network namespace).  E2E tests get the
# path of the real halvex binary and run after it is built.

set(HALVEX_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's python3, which carries aiosmtpd")

function(halvex_add_qtest name)
  cmake_parse_arguments(T "E2E" "" "SOURCES;LIBS;TZS;WRAP" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  target_compile_definitions(${name} PRIVATE
    HALVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HALVEX_TEST_PYTHON="${HALVEX_TEST_PYTHON}")
  if(T_E2E)
    target_link_libraries(${name} PRIVATE halvex_testing)
    add_dependencies(${name} halvex)
  endif()
  if(NOT T_TZS)
    set(T_TZS UTC)
  endif()
  list(LENGTH T_TZS zoneCount)
  foreach(zone IN LISTS T_TZS)
    if(zoneCount EQUAL 1)
      set(testName ${name})
    else()
      string(REPLACE "/" "_" zoneTag ${zone})
      set(testName ${name}@${zoneTag})
    endif()
    add_test(NAME ${testName} COMMAND ${T_WRAP} $<TARGET_FILE:${name}>)
    set_tests_properties(${testName} PROPERTIES
      ENVIRONMENT "TZ=${zone};QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
      TIMEOUT 600)
  endforeach()
endfunction()

# Every <stem>_test.cpp of the calling folder becomes a test linked to <lib>
# and the test support, except those named in EXCEPT (registered by hand
# with special settings).
function(halvex_folder_tests lib)
  cmake_parse_arguments(F "" "" "EXCEPT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    if(stem IN_LIST F_EXCEPT)
      continue()
    endif()
    if(stem MATCHES "_e2e_test$")
      halvex_add_qtest(${stem} SOURCES ${test} LIBS ${lib} E2E)
    else()
      halvex_add_qtest(${stem} SOURCES ${test} LIBS ${lib} halvex_testing)
    endif()
  endforeach()
endfunction()
