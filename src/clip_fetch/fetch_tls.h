// TLS settings of every request the program sends to an address it was given: TLS 1.2 or newer,
// no client certificate, and trust only in the root certificates built into the program.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace tessellarium::fetch_tls {

// Applies the TLS settings to an easy handle. Answers "tls" when they cannot be built.
std::optional<std::string> fetch_tls_config(CURL* handle);

// How many trust anchors the built-in set holds (0 when it cannot be read).
int built_in_anchor_count();

#if TESSELLARIUM_TEST_BUILD
// Test builds only: trusts one more root (PEM text), e.g. a test CA. Empty removes it.
void set_test_anchor(const std::string& pem);
#endif

}  // namespace tessellarium::fetch_tls
