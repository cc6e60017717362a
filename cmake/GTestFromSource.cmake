# The Windows cross build has no GoogleTest for its target: build it from Debian's source
# package and let the later find_package(GTest) take these targets.
if(NOT ORLIN_TESTS OR NOT CMAKE_CROSSCOMPILING OR TARGET GTest::gtest)
  return()
endif()
find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  return()
endif()
set(ORLIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${ORLIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ORLIN_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ORLIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest names its targets GTest::gtest, GTest::gtest_main, GTest::gmock ...; add the
# older names of CMake's FindGTest module as well.
add_library(GTest::GTest ALIAS gtest)
add_library(GTest::Main ALIAS gtest_main)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
  "# GoogleTest comes from the source tree added by cmake/GTestFromSource.cmake\n")
