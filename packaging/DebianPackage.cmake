# The Debian package: one package, zoviz, with all three programs (they share one core and one
# version), made by CPack from what the install rules hold:
#   cpack -G DEB --config <build>/CPackConfig.cmake      (scripts/package.sh does it all)
# Its file is zoviz_<version>_<arch>.deb; its library dependencies come from dpkg-shlibdeps.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZOVIZ_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ZovizOdazododezor developers")
set(CPACK_PACKAGE_CONTACT "${ZOVIZ_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for motor speed controllers on a serial line")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The package installs below /usr, whatever the build's own CMAKE_INSTALL_PREFIX.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed files carry no symbols (and no paths of the build folder in debug information).
set(CPACK_STRIP_FILES ON)
# Folders the install rules make are 0755, as Debian wants them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOVIZ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zovizodazododezor.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(ZOVIZ_BUILD_WINDOW)
  # The window's texts are Chinese: a font with the CJK characters, and Qt's own translations for
  # its file dialogs and message boxes.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
  set(zoviz_package_holds "This package holds the window (zoviz), the command-line tool")
else()
  set(zoviz_package_holds "Built without the window, this package holds the command-line\ntool")
endif()
# The long description, below the summary; CPack indents it and writes an empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZovizOdazododezor services the motor speed controllers on a robot's device
network through one serial port, usually a USB-serial adapter. It asks every
device on the line for its versions, upgrades a controller's firmware from a
plain image (.bin) or an encrypted firmware file (.enc) with deadlines and
bounded resends, reads and writes the parameter record, and exchanges run data.

${zoviz_package_holds} for scripted and
multi-line flashing, parameters, run data and encrypted firmware files
(zoviz-cli), and a simulator of a line of controllers on a pseudo-terminal
(zoviz-sim), so the tool can be tried without hardware.")

include(CPack)
