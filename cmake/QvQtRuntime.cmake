# What a Qt program of ours needs beside it on Windows, and how it is linked there.
#
# The kit's DLLs use the toolchain's C++ runtime as DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1). A program linked with -static would carry a second copy of that runtime: two
# heaps for what new and delete hand across the DLL boundary, two sets of type information, and
# exceptions of ours unwinding through Qt's event loop, which is compiled against the other copy.
# So the window, the demo and the tests that link Qt use the runtime DLLs the kit uses: one
# runtime per process. Programs without Qt stay static.

# qv_shared_runtime(): the current directory's executables link the C++ runtime as DLLs.
macro(qv_shared_runtime)
  if(WIN32)
    string(REPLACE "-static" "" CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS}")
  endif()
endmacro()

# The files a Qt program of ours loads at run time, beside its own executable, as
# RELATIVE-PATH=SOURCE pairs: the Qt DLLs it links, the windows platform plugin, the Windows style
# plugin and the toolchain's runtime DLLs. It is the one list the installer packs. With TESTS, a
# test program's: Qt Test and the offscreen platform as well.
function(qv_windows_runtime_files out)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(modules Core Gui Widgets Network)
  set(platforms QWindowsIntegrationPlugin)
  if(ARG_TESTS)
    list(APPEND modules Test)
    list(APPEND platforms QOffscreenIntegrationPlugin)
  endif()
  set(files)
  foreach(module IN LISTS modules)
    list(APPEND files "Qt6${module}.dll=$<TARGET_FILE:Qt6::${module}>")
  endforeach()
  foreach(plugin IN LISTS platforms)
    if(NOT TARGET Qt6::${plugin})
      message(FATAL_ERROR "the Qt kit has no ${plugin}")
    endif()
    list(APPEND files "platforms/$<TARGET_FILE_NAME:Qt6::${plugin}>=$<TARGET_FILE:Qt6::${plugin}>")
  endforeach()
  if(TARGET Qt6::QWindowsVistaStylePlugin)
    list(APPEND files "styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>=$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>")
  endif()
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      foreach(dir /usr/${qv_mingw_prefix}/lib /usr/${qv_mingw_prefix}/bin)
        if(EXISTS "${dir}/${dll}")
          set(path "${dir}/${dll}")
        endif()
      endforeach()
    endif()
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "the toolchain's ${dll} was not found")
    endif()
    list(APPEND files "${dll}=${path}")
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# qv_split_runtime_file(PAIR RELATIVE SOURCE SUBDIR): one RELATIVE-PATH=SOURCE pair taken apart.
macro(qv_split_runtime_file pair relative source subdir)
  string(FIND "${pair}" "=" qv_at)
  string(SUBSTRING "${pair}" 0 ${qv_at} ${relative})
  math(EXPR qv_from "${qv_at} + 1")
  string(SUBSTRING "${pair}" ${qv_from} -1 ${source})
  get_filename_component(${subdir} "${${relative}}" DIRECTORY)
endmacro()

# qv_deploy_windows_runtime(TARGET [TESTS]): after each build, copies the runtime files beside
# TARGET.
function(qv_deploy_windows_runtime target)
  if(NOT WIN32)
    return()
  endif()
  qv_windows_runtime_files(files ${ARGN})
  foreach(pair IN LISTS files)
    qv_split_runtime_file("${pair}" relative source subdir)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/${subdir}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "$<TARGET_FILE_DIR:${target}>/${relative}"
      VERBATIM)
  endforeach()
endfunction()

# qv_install_windows_runtime(DESTINATION): installs the runtime files under DESTINATION.
function(qv_install_windows_runtime destination)
  if(NOT WIN32)
    return()
  endif()
  qv_windows_runtime_files(files)
  foreach(pair IN LISTS files)
    qv_split_runtime_file("${pair}" relative source subdir)
    install(FILES "${source}" DESTINATION "${destination}/${subdir}")
  endforeach()
endfunction()
