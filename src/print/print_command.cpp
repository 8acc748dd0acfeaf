/*
 * Reads the command's argument object and rejects the invocation on both branches, so the page
 * never receives a successful reply.
 */
#include "print/print_command.h"

#include "framework/arguments.h"
#include "print/print_html.h"

namespace tessellarium {

Task<void> print_html_command(AppHandle&, Invoke invoke) {
    auto arguments = argument_source(invoke, "html");
    if (!arguments)
        invoke.resolver.reject(arguments.error());
    else
        invoke.resolver.reject(print::print_html(**arguments));
    co_return;
}

}  // namespace tessellarium
