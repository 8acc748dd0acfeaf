/*
 * Builds the print settings that send a job into a PDF file, with the path escaped into a file
 * URI. In the test build it also holds the process-wide choice of that file, behind a mutex so
 * that one thread can set it while another reads it.
 */
#include "print/print_output.h"

#include <mutex>

namespace tessellarium::print {

namespace {

bool unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
           byte == '~' || byte == '/';
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The unsigned type matters: byte 0xC3 is 195, so the shift gives 12 and the mask 3, written
    // as %C3. A negative char would index outside hex.
    for (unsigned char byte : absolute_path) {
        if (unreserved(byte)) {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0f];
        }
    }
    return uri;
}

Result<std::vector<std::pair<std::string, std::string>>> pdf_file_settings(std::string_view path) {
    if (path.empty() || path.front() != '/' || !path.ends_with(".pdf") ||
        path.find('\0') != std::string_view::npos)
        return fail("bad-path");
    // GTK's file printer is found by its untranslated name only in the C locale; the output URI
    // and format alone make the print backend write the file.
    return std::vector<std::pair<std::string, std::string>>{
        {"printer", "Print to File"},
        {"output-uri", file_uri(path)},
        {"output-file-format", "pdf"},
    };
}

#ifdef TESSELLARIUM_TEST_BUILD
namespace {
std::mutex test_file_lock;
std::optional<std::string> test_file;
}  // namespace

void set_test_print_file(std::optional<std::string> path) {
    std::lock_guard guard(test_file_lock);
    test_file = std::move(path);
}

// Returns a copy made under the lock, so a later set cannot change what the caller holds.
std::optional<std::string> test_print_file() {
    std::lock_guard guard(test_file_lock);
    return test_file;
}
#endif

}  // namespace tessellarium::print
