# The system settings file the installer records: <folder>/Corvanta/Pagewell.ini, where
# <folder> is the xdg folder inside the configuration folder.
#
# GNUInstallDirs puts a /usr install's configuration into /etc, but it decides that when CMake
# configures, while `cmake --install --prefix` and CPack choose the prefix later. So the folder
# is chosen when the file is installed: /etc/xdg for a /usr (or /) prefix, which is where the
# program looks by default, and <prefix>/etc/xdg otherwise, which the program finds beside its
# own folder. An absolute CMAKE_INSTALL_SYSCONFDIR is taken as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(PAGEWELL_INSTALLED_SETTINGS_FOLDER "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg")
    set(PAGEWELL_PACKAGED_SETTINGS_FILE
        "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/Corvanta/Pagewell.ini")
else()
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_SYSCONFDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
        OUTPUT_VARIABLE relativeSysconf)
    set(PAGEWELL_INSTALLED_SETTINGS_FOLDER "${relativeSysconf}/xdg")
    # Where a package, installed under /usr, keeps the file.
    set(PAGEWELL_PACKAGED_SETTINGS_FILE "/${CMAKE_INSTALL_SYSCONFDIR}/xdg/Corvanta/Pagewell.ini")
endif()

# Installs `file` into the settings folder's Corvanta folder.
function(pagewell_install_settings_file file)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
        install(FILES ${file} DESTINATION "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/Corvanta")
        return()
    endif()
    set(folder "${CMAKE_INSTALL_SYSCONFDIR}/xdg/Corvanta")
    install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" OR CMAKE_INSTALL_PREFIX STREQUAL \"/\")
            set(pagewellSettingsFolder \"/${folder}\")
        else()
            set(pagewellSettingsFolder \"\${CMAKE_INSTALL_PREFIX}/${folder}\")
        endif()
        file(INSTALL DESTINATION \"\${pagewellSettingsFolder}\" TYPE FILE FILES \"${file}\")
    ")
endfunction()
