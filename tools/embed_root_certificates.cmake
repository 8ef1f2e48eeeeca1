# Writes the public root certificates, the PEM files of the folder INPUT_DIR (Debian's copy of the
# Mozilla list), into the C++ source OUTPUT as one PEM bundle in a byte array. Only that list goes
# in: the build machine's own trust store also holds whatever its administrator added, and no
# shipped copy may trust a private or intercepting authority of the machine it was built on. Run
# by the build (cmake -P); an empty list fails the build rather than shipping a client that trusts
# nothing.
file(GLOB certificate_files LIST_DIRECTORIES false "${INPUT_DIR}/*.crt")
list(SORT certificate_files)
set(bundle "")
set(count 0)
foreach(certificate_file IN LISTS certificate_files)
    file(READ "${certificate_file}" pem)
    if(pem MATCHES "-----BEGIN CERTIFICATE-----")
        string(APPEND bundle "${pem}\n")
        math(EXPR count "${count} + 1")
    endif()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "no public root certificate found in ${INPUT_DIR}")
endif()

string(HEX "${bundle}" hex)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from the ${count} certificates of ${INPUT_DIR} by tools/embed_root_certificates.cmake;
// do not edit.
#include <cstddef>

extern const unsigned char brivel_root_certificates_pem[];
extern const std::size_t brivel_root_certificates_pem_size;

const unsigned char brivel_root_certificates_pem[] = {
${bytes}0};
const std::size_t brivel_root_certificates_pem_size = ${size};
")
