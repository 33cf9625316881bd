# System libraries, all from Debian's -dev packages (see scripts/install-deps.sh).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
# Little CMS makes the sRGB profile of an archival file's output intent.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
# libtiff: the TIFF tags the core and the image reader look up themselves, and quieting the
# messages FreeImage's TIFF reader makes it print.
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
# tesseract recognises the text on pages, in the module the core loads for it; leptonica is its
# image library, quieted by the module.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# The system call filter the image reader process confines itself with.
pkg_check_modules(LIBSECCOMP REQUIRED IMPORTED_TARGET libseccomp)
# The image reader's decoders of WebP files (libwebpdemux for animations and the ICC chunk) and
# of HEIF and AVIF files.
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(LIBWEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
# JPEG 2000 headers and pictures, read in the confined image reader only.
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
set_target_properties(FreeImage::FreeImage PROPERTIES
    IMPORTED_LOCATION ${FREEIMAGE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${FREEIMAGE_INCLUDE_DIR})

find_package(Threads REQUIRED)

# giflib: the LZW data of GIF image blocks.
find_package(GIF REQUIRED)

if(PAGEWELL_BUILD_WINDOW)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Test)
    pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
    # Renders the icon's bitmaps from its drawing.
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
endif()
