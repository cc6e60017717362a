# Test registration shared by every test folder.

# orlin_note_test_target(target labels): a program whose tests are labelled tsan joins the
# target orlin_tsan_tests, so that the ThreadSanitizer stage builds only what it runs.
function(orlin_note_test_target target labels)
  if("tsan" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY ORLIN_TSAN_TEST_TARGETS ${target})
  endif()
endfunction()

# orlin_add_tsan_tests_target(): called once every test folder has been read.
function(orlin_add_tsan_tests_target)
  get_property(targets GLOBAL PROPERTY ORLIN_TSAN_TEST_TARGETS)
  add_custom_target(orlin_tsan_tests)
  if(targets)
    add_dependencies(orlin_tsan_tests ${targets})
  endif()
endfunction()

# orlin_discover_gtests(target LABELS <list> [ENVIRONMENT <list>] [RESOURCE_LOCK <list>]
#                       [DISCOVERY_TIMEOUT <s>])
# Discovers target's GoogleTest cases and gives each the labels, environment and locks. They are
# set by a script of their own once the tests are known, since discovery would split a list.
# The time-out is generous because a cross-built test lists its cases under Wine, whose start
# can take long on a busy machine. Parameterised cases are named by the suite's name generator
# alone: a value printed into the name would be its object bytes, pointers included, which
# change from build to build.
function(orlin_discover_gtests target)
  cmake_parse_arguments(arg "" "DISCOVERY_TIMEOUT" "LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 240)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT} NO_PRETTY_VALUES)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  set(properties "LABELS \"${arg_LABELS}\"")
  if(arg_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT \"${arg_ENVIRONMENT}\"")
  endif()
  if(arg_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK \"${arg_RESOURCE_LOCK}\"")
  endif()
  file(WRITE ${script} "set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  orlin_note_test_target(${target} "${arg_LABELS}")
endfunction()

# orlin_qt_test(name LABELS <list> [SOURCES <files>] [LIBRARIES <targets>]
#               [ENVIRONMENT <list>] [TIMEOUT <s>])
# A Qt Test program built from name.cpp (and SOURCES), run on the offscreen platform.
function(orlin_qt_test name)
  cmake_parse_arguments(arg "" "TIMEOUT" "LABELS;SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 180)
  endif()
  add_executable(${name} ${name}.cpp ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} Qt6::Test)
  orlin_warnings(${name})
  # Wine hands no QT_ variable of the environment to Windows programs: the platform goes as an
  # argument there.
  set(platform_args "")
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(platform_args -platform offscreen)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${platform_args})
  set_tests_properties(${name} PROPERTIES
    LABELS "${arg_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${arg_ENVIRONMENT}"
    TIMEOUT ${arg_TIMEOUT})
  orlin_note_test_target(${name} "${arg_LABELS}")
endfunction()
