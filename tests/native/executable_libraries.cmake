# Fails when the application's executable names, among the libraries loaded before its `main`, one
# that a start does not need: libcurl and OpenSSL are loaded with the first HTTPS call
# (src/shell/network_library.cpp). Run as cmake -DEXECUTABLE=... -DREADELF=... -P this file.
execute_process(COMMAND ${READELF} --dynamic ${EXECUTABLE}
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${EXECUTABLE}")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libc\\.so")
    message(FATAL_ERROR "no needed libraries read from ${EXECUTABLE}:\n${dynamic}")
endif()
foreach(library libcurl libssl libcrypto)
    if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${library}\\.so")
        message(FATAL_ERROR "${EXECUTABLE} is linked with ${library}, which a start does not need")
    endif()
endforeach()
