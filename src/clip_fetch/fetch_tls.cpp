/*
 * Builds a trust store from PEM roots compiled into the program and makes libcurl use it for a
 * handle. The roots are parsed once, on first use, and the parsed set is shared by later calls.
 * fetch_tls_config only sets options; the store itself is made later, when libcurl calls
 * replace_trust_store during connection setup. If no root can be read, configuration fails with
 * "tls" before any option is set.
 */
#include "clip_fetch/fetch_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tessellarium::fetch_tls {

extern const unsigned char built_in_roots_pem[];
extern const std::size_t built_in_roots_pem_size;

namespace {

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

std::vector<Certificate> read_pem_certificates(const void* data, std::size_t size) {
    std::vector<Certificate> result;
    BIO* input = BIO_new_mem_buf(data, static_cast<int>(size));
    if (!input) {
        return result;
    }
    // A null result ends the loop both at the end of the data and at a block that does not parse,
    // so certificates read before a bad block are kept.
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
        result.emplace_back(certificate, &X509_free);
    }
    BIO_free(input);
    // The reader stops with an end-of-data error that must not leak into later TLS calls.
    ERR_clear_error();
    return result;
}

const std::vector<Certificate>& built_in_anchors() {
    // Initialised once, even with several threads calling, and kept until exit. An empty result is
    // kept too, so a failed parse is not tried again.
    static const std::vector<Certificate> anchors =
        read_pem_certificates(built_in_roots_pem, built_in_roots_pem_size);
    return anchors;
}

#if TESSELLARIUM_TEST_BUILD
std::mutex test_anchor_mutex;
std::string test_anchor_pem;
#endif

X509_STORE* build_store() {
    const auto& anchors = built_in_anchors();
    if (anchors.empty()) {
        return nullptr;
    }
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        return nullptr;
    }
    for (const auto& anchor : anchors) {
        // The store takes its own reference to the certificate, so the shared anchors stay valid
        // after this store is freed.
        if (X509_STORE_add_cert(store, anchor.get()) != 1) {
            X509_STORE_free(store);
            return nullptr;
        }
    }
#if TESSELLARIUM_TEST_BUILD
    // Held while parsing because the reader works directly on the string's memory, which
    // set_test_anchor may replace.
    std::lock_guard lock(test_anchor_mutex);
    for (const auto& anchor :
         read_pem_certificates(test_anchor_pem.data(), test_anchor_pem.size())) {
        X509_STORE_add_cert(store, anchor.get());
    }
#endif
    return store;
}

// Runs when libcurl has set up its TLS context: whatever trust store it loaded from the machine
// is replaced by ours.
CURLcode replace_trust_store(CURL*, void* context, void*) {
    auto* ssl_context = static_cast<SSL_CTX*>(context);
    X509_STORE* store = build_store();
    if (!store) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // The context takes ownership of the store and frees the one it had. That is why each call
    // builds a new store and does not free it here.
    SSL_CTX_set_cert_store(ssl_context, store);
    if (SSL_CTX_set_min_proto_version(ssl_context, TLS1_2_VERSION) != 1) {
        return CURLE_SSL_CONNECT_ERROR;
    }
    return CURLE_OK;
}

}  // namespace

int built_in_anchor_count() {
    return static_cast<int>(built_in_anchors().size());
}

std::optional<std::string> fetch_tls_config(CURL* handle) {
    if (built_in_anchors().empty()) {
        return "tls";
    }
    // The chain stops at the first option refused, leaving earlier ones set, so a handle that got
    // "tls" must not be used. CA_CACHE_TIMEOUT 0 turns off libcurl's reuse of a cached CA store.
    bool ok =
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &replace_trust_store) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, nullptr) == CURLE_OK;
    if (!ok) {
        return "tls";
    }
    return std::nullopt;
}

#if TESSELLARIUM_TEST_BUILD
void set_test_anchor(const std::string& pem) {
    std::lock_guard lock(test_anchor_mutex);
    test_anchor_pem = pem;
}
#endif

}  // namespace tessellarium::fetch_tls
