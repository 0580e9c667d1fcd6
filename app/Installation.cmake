# What a front end needs to install firmware: the procedure, the model lookup and the opening of a
# probe's link. Free of Qt, so it is built wherever the core is and the command-line front end
# shares it with the window.
add_library(qv_installation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareInstallation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProbeLink.cpp)
target_include_directories(qv_installation PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qv_installation PUBLIC qv_link qv_loader qv_firmware qv_platform)
qv_warnings(qv_installation)
