# 64-bit Windows with Debian's mingw-w64 (posix thread model, so that std::thread and std::mutex
# work): the compilers, where the target's libraries are found, and Wine's 64-bit loader to run
# the test executables. Loaded by mingw-w64-x86_64.cmake (static runtime) and, through Qt's
# toolchain file, by the console's build against a Qt for mingw (runtime DLLs beside the .exe).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORLIN_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${ORLIN_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ORLIN_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ORLIN_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${ORLIN_MINGW_TRIPLE}-gcc-ar-posix ${ORLIN_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${ORLIN_MINGW_TRIPLE}-gcc-ranlib-posix ${ORLIN_MINGW_TRIPLE}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${ORLIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the 64-bit loader outside PATH. The prefix lives in the build tree unless
# WINEPREFIX names one, and the Mono and Gecko installers are skipped, so a fresh prefix is
# ready in seconds.
find_program(ORLIN_WINE_LOADER NAMES wine64 wine
  PATHS /usr/lib/wine /usr/lib64/wine /usr/libexec/wine /usr/lib/x86_64-linux-gnu/wine
  NO_CMAKE_FIND_ROOT_PATH)
if(ORLIN_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run ${ORLIN_WINE_LOADER} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
# The test lists are read when ctest runs, not at build time: the build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# pkg-config answers for the target, not for this machine: a GStreamer for mingw installed
# under the target's root is found, the host's never is.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/${ORLIN_MINGW_TRIPLE}/lib/pkgconfig:/usr/${ORLIN_MINGW_TRIPLE}/share/pkgconfig)
endif()
