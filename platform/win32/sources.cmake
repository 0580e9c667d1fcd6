# The win32 backend of qv_platform, included by platform/CMakeLists.txt when QV_NATIVE_BACKEND is
# "win32". The setup library, the generic USB driver's library, the configuration manager's
# notifications and the shell are bound at run time, so nothing beyond kernel32 is linked.
target_sources(qv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SetupApiBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32Backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32DeviceConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32DeviceDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32DeviceEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32DynamicLibraries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32GenericUsb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32PipeFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32Rights.cpp)
