# The packages a user installs, made by cpack in a build tree:
# - on Linux (the `package` preset, build/package) the Debian package: the three programs, the udev
#   rule, the menu entry and its icons, the AppStream description, manual pages and bash completion;
# - in the Windows cross build (build/windows) the installer: the programs under Program Files,
#   PATH on request, an uninstaller, the carried images' release notes.
# The version is the project's; the programs print the same with --version.
include(GNUInstallDirs)

# The day PROJECT_VERSION was released: the Debian changelog, the AppStream release, the manuals.
set(QV_RELEASE_DATE "2026-12-20")
set(QV_PACKAGE_MAINTAINER "Quorvex Update developers <update@quorvex.example>"
    CACHE STRING "Maintainer the packages name, as \"Name <address>\"")
set(QV_HOMEPAGE "https://quorvex.example/update" CACHE STRING "The project's home page the packages name")
set(QV_APPSTREAM_ID "com.quorvex.update")
string(SUBSTRING "${QV_RELEASE_DATE}" 0 4 QV_COPYRIGHT_YEARS)

set(qv_packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(qv_packaging_binary ${PROJECT_BINARY_DIR}/packaging)
set(qv_package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quorvex-update)
configure_file(${qv_packaging_source}/debian/copyright ${qv_packaging_binary}/copyright @ONLY)
# The vendor number from the model table; a maintainer script runs as it is installed.
configure_file(${qv_packaging_source}/debian/postinst.in ${qv_packaging_binary}/debian/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The loader protocol's dissector for Wireshark, with the bridged models of the model table: on
# Linux where Wireshark loads its global Lua plugins by itself, on Windows beside the programs.
configure_file(${qv_packaging_source}/wireshark/quorvex-loader.lua.in ${qv_packaging_binary}/quorvex-loader.lua @ONLY)
if(WIN32)
  install(FILES ${qv_packaging_binary}/quorvex-loader.lua DESTINATION .)
else()
  set(qv_library_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(NOT qv_library_arch)
    set(qv_library_arch "x86_64-linux-gnu")
  endif()
  set(QV_WIRESHARK_PLUGIN_DIR "lib/${qv_library_arch}/wireshark/plugins" CACHE STRING
      "Where cmake --install puts the Wireshark dissector")
  install(FILES ${qv_packaging_binary}/quorvex-loader.lua DESTINATION ${QV_WIRESHARK_PLUGIN_DIR})
endif()

if(NOT WIN32)
  find_program(QV_GZIP gzip REQUIRED)
  # Debian keeps manuals and changelogs compressed, without a name or time stamp in the header.
  set(qv_compressed_files)
  function(qv_compressed_copy file)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${QV_GZIP} -9 -n -k -f ${file}
      DEPENDS ${file}
      VERBATIM)
    set(qv_compressed_files ${qv_compressed_files} ${file}.gz PARENT_SCOPE)
  endfunction()

  set(qv_manual_pages quorvex-update-cli quorvex-image)
  if(TARGET quorvex-update)
    list(APPEND qv_manual_pages quorvex-update)
  endif()
  # The command-line updater's options come from its option table (cli/OptionTable.cpp): the
  # build fills them into the configured page and completion with qv_option_texts.
  # A text's own semicolons stay in it, not splitting the list.
  string(REPLACE ";" "\\;" qv_pseudo_zlp_man "${QV_MODEL_PSEUDO_ZLP_MAN}")
  set(qv_option_text_values "QV_MODEL_KEYS_MAN=${QV_MODEL_KEYS_MAN}" "QV_MODEL_BRIDGED_MAN=${QV_MODEL_BRIDGED_MAN}"
      "QV_MODEL_PSEUDO_ZLP_MAN=${qv_pseudo_zlp_man}")
  function(qv_option_texts kind template output)
    add_custom_command(OUTPUT ${output}
      COMMAND qv_option_texts ${kind} ${template} ${output} ${qv_option_text_values}
      DEPENDS qv_option_texts ${template}
      VERBATIM)
  endfunction()
  foreach(page IN LISTS qv_manual_pages)
    if(page STREQUAL "quorvex-update-cli")
      configure_file(${qv_packaging_source}/man/${page}.1 ${qv_packaging_binary}/man/${page}.1.template @ONLY)
      qv_option_texts(manual ${qv_packaging_binary}/man/${page}.1.template ${qv_packaging_binary}/man/${page}.1)
    else()
      configure_file(${qv_packaging_source}/man/${page}.1 ${qv_packaging_binary}/man/${page}.1 @ONLY)
    endif()
    qv_compressed_copy(${qv_packaging_binary}/man/${page}.1)
    install(FILES ${qv_packaging_binary}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  execute_process(COMMAND date -u -R -d "${QV_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE QV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${qv_packaging_source}/debian/changelog.in ${qv_packaging_binary}/changelog @ONLY)
  qv_compressed_copy(${qv_packaging_binary}/changelog)
  add_custom_target(qv_packaging_files ALL DEPENDS ${qv_compressed_files})

  install(FILES ${qv_packaging_binary}/changelog.gz ${qv_packaging_binary}/copyright DESTINATION ${qv_package_doc_dir})
  # The completion offers the models of firmware/models.csv and the options of the option table.
  configure_file(${qv_packaging_source}/completion/quorvex-update-cli.in
                 ${qv_packaging_binary}/completion/quorvex-update-cli.template @ONLY)
  qv_option_texts(completion ${qv_packaging_binary}/completion/quorvex-update-cli.template
                  ${qv_packaging_binary}/completion/quorvex-update-cli)
  install(FILES ${qv_packaging_binary}/completion/quorvex-update-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # Made with the program, so whoever builds it has the manual and completion that describe it.
  add_custom_target(qv_option_text_files DEPENDS ${qv_packaging_binary}/man/quorvex-update-cli.1
                    ${qv_packaging_binary}/completion/quorvex-update-cli)
  add_dependencies(quorvex-update-cli qv_option_text_files)

  if(TARGET quorvex-update)
    # Firmware packages as a type of their own, which the desktop entry opens.
    install(FILES ${qv_packaging_source}/mime/quorvex-update.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
    configure_file(${qv_packaging_source}/metainfo/quorvex-update.metainfo.xml.in
                   ${qv_packaging_binary}/${QV_APPSTREAM_ID}.metainfo.xml @ONLY)
    install(FILES ${qv_packaging_binary}/${QV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size 48 256)
      install(FILES ${qv_packaging_source}/icons/quorvex-update-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quorvex-update.png)
    endforeach()
  endif()
else()
  # The release notes of every carried image in one text beside the programs, with Windows line
  # ends, for the installer's last page.
  set(qv_notes_text "")
  foreach(model IN LISTS QV_MODELS_BY_ROW)
    set(notes_file ${PROJECT_SOURCE_DIR}/firmware/${QV_MODEL_${model}_notes})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notes_file})
    file(READ ${notes_file} notes)
    string(STRIP "${notes}" notes)
    string(APPEND qv_notes_text "${notes}\n\n\n")
  endforeach()
  string(REPLACE "\n" "\r\n" qv_notes_text "${qv_notes_text}")
  file(WRITE ${qv_packaging_binary}/release-notes.new "${qv_notes_text}")
  configure_file(${qv_packaging_binary}/release-notes.new "${qv_packaging_binary}/Release Notes.txt" COPYONLY)
  install(FILES "${qv_packaging_binary}/Release Notes.txt" DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME quorvex-update)
set(CPACK_PACKAGE_VENDOR Quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${QV_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Quorvex USB JTAG probes")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the attached Quorvex probe (${QV_MODEL_NAMES_OR}), shows its\n"
    "installed firmware beside the firmware the program carries for its model, and\n"
    "installs the carried firmware through the probe's resident loader: erase,\n"
    "write and verify.\n"
    "\n"
    "The package holds the window (quorvex-update), the command-line updater\n"
    "(quorvex-update-cli), the image tool (quorvex-image) and a udev rule that\n"
    "gives the user at the seat access to the probes.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_FILE_NAME "quorvex-update-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvex Update")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quorvex Update")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_PACKAGE_NAME "Quorvex Update ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "Quorvex Update ${PROJECT_VERSION}")
  set(CPACK_NSIS_URL_INFO_ABOUT ${QV_HOMEPAGE})
  # The options page: do not add to PATH (the default, and what a silent install does), add for
  # all users, add for the current user.
  set(CPACK_NSIS_MODIFY_PATH ON)
  # No licence has been chosen, so there is no agreement to accept.
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
  set(CPACK_NSIS_DEFINES
      "Target amd64-unicode\n"
      "!include FileFunc.nsh\n"
      "!define MUI_FINISHPAGE_SHOWREADME \"$INSTDIR\\Release Notes.txt\"\n"
      "!define MUI_FINISHPAGE_SHOWREADME_TEXT \"Show the release notes of the carried firmware\"")
  string(REPLACE ";" "" CPACK_NSIS_DEFINES "${CPACK_NSIS_DEFINES}")
  # A silent installation asks for PATH as the options page does: /PATH=user or /PATH=all. The
  # page's answers are read back from its settings file after these commands.
  set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS
      "\${GetParameters} $R0\n"
      "ClearErrors\n"
      "\${GetOptions} $R0 \"/PATH=\" $R1\n"
      "IfErrors qv_path_chosen\n"
      "StrCmp $R1 \"all\" 0 qv_path_not_all\n"
      "!insertmacro MUI_INSTALLOPTIONS_WRITE \"NSIS.InstallOptions.ini\" \"Field 3\" \"State\" \"1\"\n"
      "Goto qv_path_requested\n"
      "qv_path_not_all:\n"
      "StrCmp $R1 \"user\" 0 qv_path_chosen\n"
      "!insertmacro MUI_INSTALLOPTIONS_WRITE \"NSIS.InstallOptions.ini\" \"Field 4\" \"State\" \"1\"\n"
      "qv_path_requested:\n"
      "!insertmacro MUI_INSTALLOPTIONS_WRITE \"NSIS.InstallOptions.ini\" \"Field 2\" \"State\" \"0\"\n"
      "qv_path_chosen:")
  string(REPLACE ";" "" CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "${CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS}")
  # The window joins when it is built with a Qt kit for Windows: a Start menu entry for it.
  if(TARGET quorvex-update)
    set(CPACK_PACKAGE_EXECUTABLES quorvex-update "Quorvex Update")

    # Firmware packages (.qvpkg) open in the window: a double click starts it with the file, and
    # a window already running takes the file from that start. The uninstaller takes the type
    # away again, the extension only where it is still ours.
    set(qv_package_type "QuorvexUpdate.FirmwarePackage")
    set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
        "WriteRegStr HKLM \"Software\\Classes\\.qvpkg\" \"\" \"${qv_package_type}\"\n"
        "WriteRegStr HKLM \"Software\\Classes\\${qv_package_type}\" \"\" \"Quorvex Firmware Package\"\n"
        "WriteRegStr HKLM \"Software\\Classes\\${qv_package_type}\\DefaultIcon\" \"\" \"$INSTDIR\\bin\\quorvex-update.exe,0\"\n"
        "WriteRegStr HKLM \"Software\\Classes\\${qv_package_type}\\shell\\open\\command\" \"\" '\"$INSTDIR\\bin\\quorvex-update.exe\" \"%1\"'\n"
        "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'")
    string(REPLACE ";" "" CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${CPACK_NSIS_EXTRA_INSTALL_COMMANDS}")
    set(qv_package_type_uninstall
        "\nDeleteRegKey HKLM \"Software\\Classes\\${qv_package_type}\"\n"
        "ReadRegStr $R0 HKLM \"Software\\Classes\\.qvpkg\" \"\"\n"
        "StrCmp $R0 \"${qv_package_type}\" 0 +2\n"
        "DeleteRegKey HKLM \"Software\\Classes\\.qvpkg\"\n"
        "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'")
    string(REPLACE ";" "" qv_package_type_uninstall "${qv_package_type_uninstall}")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${qv_packaging_binary}/debian/postinst ${qv_packaging_source}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

if(WIN32)
  # The uninstaller and the programs it removes. A running program's files cannot be removed:
  # the window and quorvex-update-cli mark that they run (platform/win32/Win32RunningMark.cpp, by
  # named mutexes), and the uninstaller, before it removes anything, asks for them to be closed;
  # silent, or when the user cancels, it removes nothing and ends with status 3.
  string(APPEND CPACK_NSIS_DEFINES
      "\nVar QV_RUNNING\n"
      "Var QV_USER_PATH_WAS_MISSING\n"
      "!macro QV_FIND_RUNNING_MARK NAME\n"
      "  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w \"\${NAME}\") p .R8'\n"
      "  IntPtrCmp $R8 0 +3\n"
      "    System::Call 'kernel32::CloseHandle(p R8)'\n"
      "    StrCpy $QV_RUNNING 1\n"
      "!macroend\n"
      # A user PATH made by the installation alone goes with it, not left behind empty.
      "Function un.onUninstSuccess\n"
      "  StrCmp $QV_USER_PATH_WAS_MISSING 1 0 qv_user_path_done\n"
      "  ClearErrors\n"
      "  ReadRegStr $0 HKCU \"Environment\" \"PATH\"\n"
      "  IfErrors qv_user_path_done\n"
      "  StrCmp $0 \"\" 0 qv_user_path_done\n"
      "  DeleteRegValue HKCU \"Environment\" \"PATH\"\n"
      "  SendMessage 0xFFFF 0x1A 0 \"STR:Environment\" /TIMEOUT=5000\n"
      "  qv_user_path_done:\n"
      "FunctionEnd")
  # Whether the user had a PATH of their own before this installation, asked before the folder
  # is added to one.
  string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS
      "\nClearErrors\n"
      "ReadRegStr $0 HKCU \"Environment\" \"PATH\"\n"
      "IfErrors 0 qv_user_path_known\n"
      "Push \"UserPathWasMissing\"\n"
      "Push \"1\"\n"
      "Call ConditionalAddToRegistry\n"
      "qv_user_path_known:")
  string(APPEND CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "\nqv_running_check:\n"
      "StrCpy $QV_RUNNING 0\n"
      "!insertmacro QV_FIND_RUNNING_MARK \"QuorvexUpdate.Running\"\n"
      "!insertmacro QV_FIND_RUNNING_MARK \"Global\\QuorvexUpdate.Running\"\n"
      "StrCmp $QV_RUNNING 0 qv_nothing_running\n"
      "MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \"Quorvex Update is running (the window or quorvex-update-cli). Close it, then choose Retry. Cancel leaves it installed as it is.\" /SD IDCANCEL IDRETRY qv_running_check\n"
      "SetErrorLevel 3\n"
      "Abort \"Quorvex Update is running: nothing was removed.\"\n"
      "qv_nothing_running:\n"
      "ReadRegStr $QV_USER_PATH_WAS_MISSING SHCTX \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\" \"UserPathWasMissing\"")
  # The package type goes only once the uninstaller has found nothing running and goes on.
  string(APPEND CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${qv_package_type_uninstall}")
endif()

include(CPack)
