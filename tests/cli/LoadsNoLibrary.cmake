# Fails when the program, or any library it loads at start, matches LIBRARY (a regular
# expression over ldd's lines); KIND names those libraries in the messages.
# Run as: cmake -DPROGRAM=path/to/program -DLIBRARY=regex -DKIND=Qt -P LoadsNoLibrary.cmake
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd could not read ${PROGRAM}")
endif()
if(libraries MATCHES "${LIBRARY}")
    message(FATAL_ERROR "${PROGRAM} loads ${KIND}:\n${libraries}")
endif()
message(STATUS "${PROGRAM} loads no ${KIND} library")
