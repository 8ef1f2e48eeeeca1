# Writes the root certificate bundle INPUT into the C++ source OUTPUT as a byte array, so that
# the program trusts exactly the roots it was built with. Run by the build (cmake -P).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT} by tools/embed_root_certificates.cmake; do not edit.
#include <cstddef>

extern const unsigned char brivel_root_certificates_pem[];
extern const std::size_t brivel_root_certificates_pem_size;

const unsigned char brivel_root_certificates_pem[] = {
${bytes}0};
const std::size_t brivel_root_certificates_pem_size = ${size};
")
