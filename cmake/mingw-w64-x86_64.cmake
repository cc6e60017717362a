# Cross build for 64-bit Windows with Debian's mingw-w64, linked statically so the .exe files
# need no DLLs beside them. Test executables run under Wine's 64-bit loader.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# libgcc, libstdc++ and winpthread go into every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
