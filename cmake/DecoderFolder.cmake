# The folder of the installed image reader, pagewell-decode, as the programs find it: relative
# to their own folder when both install folders are relative (so that an install moved to
# another prefix still works), otherwise the absolute libexec folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(PAGEWELL_INSTALLED_DECODER_FOLDER "${CMAKE_INSTALL_FULL_LIBEXECDIR}/pagewell")
else()
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_LIBEXECDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
        OUTPUT_VARIABLE relativeLibexec)
    set(PAGEWELL_INSTALLED_DECODER_FOLDER "${relativeLibexec}/pagewell")
endif()
