# Installing Kestrix beside other tools (cmake --install) and its Debian
# package (make package, CPack).
#
# The programs are installed together in one folder, where each finds the
# others beside its own file: kestrix-device starts Kestrix and copies
# saveregs onto new devices, Kestrix hands a window run to window/Kestrix.
# Only kestrix-device is on the PATH, through a link:
#   bin/kestrix-device -> ../libexec/kestrix/kestrix-device
#   libexec/kestrix/{kestrix-device, Kestrix, saveregs, window/Kestrix}
include_guard(GLOBAL)
include(GNUInstallDirs)
# Installing (and packaging) takes what was built and builds nothing more:
# make package builds only the programs, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KX_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kestrix)
install(TARGETS Kestrix kestrix-device saveregs RUNTIME DESTINATION ${KX_INSTALL_PROGRAM_DIR})
if(TARGET Kestrix_window)
    install(TARGETS Kestrix_window RUNTIME DESTINATION ${KX_INSTALL_PROGRAM_DIR}/window)
endif()
file(RELATIVE_PATH kx_link_target ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kestrix/kestrix-device)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ${kx_link_target} ${CMAKE_BINARY_DIR}/install/kestrix-device SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/kestrix-device DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md ARCHITECTURE.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrix)
# The manual page and the bash completion that the tool's build writes
# (tools/kestrix-device/CMakeLists.txt); the page compressed, as Debian
# keeps them.
get_property(kx_completion GLOBAL PROPERTY KX_DEVICE_COMPLETION)
get_property(kx_manpage GLOBAL PROPERTY KX_DEVICE_MANPAGE)
install(FILES ${kx_completion} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME kestrix-device)
# Without help2man the build makes no page, and none is installed.
install(CODE "if(EXISTS \"${kx_manpage}\")
                  execute_process(COMMAND gzip -9nc \"${kx_manpage}\"
                                  OUTPUT_FILE \"${kx_manpage}.gz\" COMMAND_ERROR_IS_FATAL ANY)
              endif()")
install(FILES ${kx_manpage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)

# The package's version is the program's, from its version resource.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/res/Kestrix.rc kx_file_version REGEX "^ *FILEVERSION ")
string(REGEX REPLACE "^ *FILEVERSION *([0-9]+) *, *([0-9]+) *, *([0-9]+) *, *([0-9]+).*"
       "\\1.\\2.\\3.\\4" kx_file_version "${kx_file_version}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrix)
set(CPACK_PACKAGE_VERSION ${kx_file_version})
set(CPACK_PACKAGE_CONTACT "Kestrix developers <kestrix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "sets the Ethernet address of a panel computer, on an emulated device")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kestrix runs the panel's address dialog on an emulated device (a folder that stands for the "
    "panel's file system and registry), headless for scripts and tests or in a window, with "
    "kestrix-device to lay out devices, script runs and show what the program wrote.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Without the debugging information of a RelWithDebInfo build.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries come from what the programs link (dpkg-shlibdeps); the fonts
# are the files that the dialogs are laid out and drawn with, and the face
# that fontconfig falls back to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, fonts-nanum, fonts-dejavu-core")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
