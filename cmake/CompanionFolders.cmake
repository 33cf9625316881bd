# The folder of the programs' installed companions, the image reader (pagewell-decode) and the
# text recognition module (pagewell-ocr.so), as the programs find it: relative to their own
# folder when both install folders are relative (so that an install moved to another prefix
# still works), otherwise the absolute libexec folder. The module is private to the programs,
# so it stays out of the library folders that the dynamic linker's cache covers.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(PAGEWELL_INSTALLED_COMPANION_FOLDER "${CMAKE_INSTALL_FULL_LIBEXECDIR}/pagewell")
else()
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_LIBEXECDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
        OUTPUT_VARIABLE relativeLibexec)
    set(PAGEWELL_INSTALLED_COMPANION_FOLDER "${relativeLibexec}/pagewell")
endif()
