// Where the web view's print jobs go. The shipped program always shows GTK's print dialog; the
// test build can send every job straight into a PDF file that a test names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace tessellarium::print {

// The GTK print-settings keys and values that print to the PDF file at `path`: the file printer,
// its output URI and the PDF format. Fails with "bad-path" unless `path` is absolute and ends in
// ".pdf".
Result<std::vector<std::pair<std::string, std::string>>> pdf_file_settings(std::string_view path);

// "file://" + the absolute path with every byte outside the unreserved set and "/" escaped.
std::string file_uri(std::string_view absolute_path);

#ifdef TESSELLARIUM_TEST_BUILD
// Test build only: the PDF file that the next print jobs write, or none for the dialog again.
void set_test_print_file(std::optional<std::string> path);
std::optional<std::string> test_print_file();
#endif

}  // namespace tessellarium::print
