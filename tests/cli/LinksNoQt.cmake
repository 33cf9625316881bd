# Fails when the program, or any library it loads, is a Qt library.
# Run as: cmake -DPROGRAM=path/to/pagewell-cli -P LinksNoQt.cmake
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd could not read ${PROGRAM}")
endif()
if(libraries MATCHES "libQt[0-9]*[A-Za-z]*\\.so")
    message(FATAL_ERROR "${PROGRAM} loads Qt:\n${libraries}")
endif()
message(STATUS "${PROGRAM} loads no Qt library")
