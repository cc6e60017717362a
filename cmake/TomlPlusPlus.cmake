# toml++ (Debian libtomlplusplus-dev): header-only, so a cross build for Windows uses the same
# headers. orlin_tomlplusplus(target) adds them to the target's include path.
#
# A cross build must not see the build machine's whole /usr/include (its C library headers
# would shadow the target's), so it gets a folder of its own in the build tree that holds
# nothing but a link to the toml++ headers.
find_path(ORLIN_TOMLPP_INCLUDE_DIR toml++/toml.h
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORLIN_TOMLPP_INCLUDE_DIR)
  message(FATAL_ERROR "toml++ not found: install libtomlplusplus-dev (scripts/deps does)")
endif()
if(CMAKE_CROSSCOMPILING)
  set(ORLIN_TOMLPP_ONLY_DIR ${CMAKE_BINARY_DIR}/tomlplusplus-include)
  file(MAKE_DIRECTORY ${ORLIN_TOMLPP_ONLY_DIR})
  if(NOT EXISTS ${ORLIN_TOMLPP_ONLY_DIR}/toml++)
    file(CREATE_LINK ${ORLIN_TOMLPP_INCLUDE_DIR}/toml++ ${ORLIN_TOMLPP_ONLY_DIR}/toml++ SYMBOLIC)
  endif()
  set(ORLIN_TOMLPP_INCLUDE_DIR ${ORLIN_TOMLPP_ONLY_DIR})
endif()

function(orlin_tomlplusplus target)
  target_include_directories(${target} SYSTEM PRIVATE ${ORLIN_TOMLPP_INCLUDE_DIR})
endfunction()
