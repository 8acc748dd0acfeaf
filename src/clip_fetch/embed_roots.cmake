# Writes a C++ source holding the Mozilla root certificates (as shipped by Debian's
# ca-certificates in ROOTS_DIRECTORY) as one PEM blob, so the program never reads a trust store
# from the machine at run time.
file(GLOB certificate_files "${ROOTS_DIRECTORY}/*.crt")
list(SORT certificate_files)
list(LENGTH certificate_files certificate_count)
if(certificate_count EQUAL 0)
    message(FATAL_ERROR "no root certificates in ${ROOTS_DIRECTORY}")
endif()
set(bundle "")
foreach(certificate_file IN LISTS certificate_files)
    file(READ "${certificate_file}" pem)
    string(APPEND bundle "${pem}\n")
endforeach()
file(WRITE "${OUTPUT}.bundle.pem" "${bundle}")
file(READ "${OUTPUT}.bundle.pem" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${ROOTS_DIRECTORY} (${certificate_count} roots); do not edit.
#include <cstddef>
namespace tessellarium::fetch_tls {
extern const unsigned char built_in_roots_pem[] = {
${bytes}
};
extern const std::size_t built_in_roots_pem_size = ${byte_count};
extern const int built_in_root_file_count = ${certificate_count};
}  // namespace tessellarium::fetch_tls
")
file(REMOVE "${OUTPUT}.bundle.pem")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
