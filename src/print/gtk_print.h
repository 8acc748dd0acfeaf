// The Linux side of printing: the web view's "print" signal of the main window.
#pragma once

#include "framework/window.h"

namespace tessellarium {

// Lets WebKitGTK show GTK's print dialog for the frame that asked, preset with the printer and
// options chosen last in this session. In the test build, while a test has named a PDF file
// (print::set_test_print_file), the dialog is preset to that file and accepted without a person.
void install_print_handler(Window& window);

}  // namespace tessellarium
