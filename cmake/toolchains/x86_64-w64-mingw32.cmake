# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, which
# std::thread needs). Executables are linked statically so they run under wine with no
# toolchain DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(qv_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${qv_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qv_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${qv_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${qv_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest run the executables through wine.
find_program(QV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE})
endif()
