#pragma once

// Commands that exist only in the test build, for the end-to-end tests and the IPC benchmark.
#ifdef TESSELLARIUM_TEST_BUILD

#include <string_view>

#include "framework/app_handle.h"

namespace tessellarium {

// Counts one dispatched call of `command`; every command the table runs is counted, so the
// end-to-end tests can see which host calls a page action made.
void record_command_call(std::string_view command);
// Answers with the counts since the program started, as {command: calls}.
void test_command_calls(AppHandle& app, Invoke& invoke);
// Answers with the call's own payload: JSON as JSON, raw bytes as bytes.
void test_echo(AppHandle& app, Invoke& invoke);
// Reads `value`, passes it through the blocking pool and answers with it.
Task<void> test_echo_async(AppHandle& app, Invoke invoke);
// Answers with a framed reply of the JSON `header` and the text `body`.
void test_framed(AppHandle& app, Invoke& invoke);
// Lets own storage and the page fetch reach the suite's loopback servers: `anchor` (PEM text, ""
// for none) is trusted beside the built-in roots and each name of `hosts` ({name: address})
// resolves to its address. An empty `hosts` takes the reach away again. Answers null, or
// "bad-address" for an address that does not parse.
void test_own_storage_reach(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium

#endif
