# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, which
# std::thread needs). Executables without Qt are linked statically so they run under wine with no
# toolchain DLLs beside them; the window and its tests share the C++ runtime DLLs with the Qt kit
# (app/CMakeLists.txt says why).
#
# QV_QT_KIT (a cache variable or the environment variable of that name) names a Qt kit for this
# target, as scripts/make-windows-qt-kit.sh makes it; with it the window is built too.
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

if(NOT QV_QT_KIT AND DEFINED ENV{QV_QT_KIT})
  set(QV_QT_KIT "$ENV{QV_QT_KIT}")
endif()
if(QV_QT_KIT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QV_QT_KIT}")
  list(APPEND CMAKE_PREFIX_PATH "${QV_QT_KIT}")
  # The kit's code generators (moc, rcc, uic) are the host's own Qt of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_QT_KIT)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest run the executables through wine.
find_program(QV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE})
endif()
