# The Debian package: `cpack -G DEB` in the build folder, or `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagewell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Corvanta)
set(CPACK_PACKAGE_CONTACT "${PAGEWELL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of images into one lossless PDF document")
# Lines as they stand in the package's control file, which wants them under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
"Pagewell turns images into one PDF document, one image per page. Every page is
exactly as large as its image at the image's own resolution, and the pictures
are kept without loss: PNG data is carried over, JPEG and JPEG 2000 files are
passed through unchanged. PNG, JPEG, JPEG 2000, TIFF, GIF and BMP files are read.

The window collects the images in a checkable list, orders and previews them,
and takes the document's properties and a background colour for transparent
areas; pagewell-cli does the same from a terminal or a script.")
# Installed under /usr through DESTDIR, as a distribution's build does, so that the install
# rules see the package's real prefix (the settings file goes to /etc for /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PAGEWELL_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PAGEWELL_PACKAGE_MAINTAINER}")
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --ocr reads tesseract's language data; English is the one most scans need.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-eng")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The settings file is the system's configuration: an upgrade keeps an administrator's edits.
if(PAGEWELL_BUILD_WINDOW)
    set(packageControl ${CMAKE_BINARY_DIR}/package-control)
    file(WRITE ${packageControl}/conffiles "${PAGEWELL_PACKAGED_SETTINGS_FILE}\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packageControl}/conffiles)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
