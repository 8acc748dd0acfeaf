/*
 * Pins down what make_app_config derives from build settings, and which strings the origin,
 * version and updater-key checks accept. Where values come from the settings, the tests start from
 * example_settings, so the expected text does not depend on the addresses a build is configured
 * with. The checks report a problem as a filled optional, so an empty result means the input is
 * sound, while the parsers return an empty optional for bad input. The updater-key test builds its
 * own minisign key with libsodium and proves the decoded key by verifying a signature with it.
 */
#include "context/app_config.h"

#include <cstring>

#include <gtest/gtest.h>
#include <sodium.h>

namespace tessellarium::context {
namespace {

// Starts from the configured settings, so what is not replaced here, such as the updater key,
// keeps the value of the build. The origins and the web-app host get fixed example values that the
// tests can spell out in full.
BuildSettings example_settings() {
    auto settings = configured_build_settings();
    settings.marketing_origin = "https://www.example.org";
    settings.sync_origin = "https://sync.example.org";
    settings.files_origin = "https://files.example.org";
    settings.release_origin = "https://releases.example.org";
    settings.tiles_origin = "https://tiles.example.org";
    settings.plugin_catalogue_origin = "https://plugins.example.org:8443";
    settings.web_app_host = "app.example.org";
    return settings;
}

TEST(AppConfig, ContentSecurityPolicyIsExact) {
    auto config = make_app_config(example_settings());
    // Compares the whole text, so the order of directives and of the sources inside them counts
    // too. The plugin catalogue keeps its port 8443, and of the configured origins only the
    // marketing site also appears under img-src.
    EXPECT_EQ(config.content_security_policy_text(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "connect-src 'self' data: blob: ipc://localhost http://ipc.localhost "
              "https://www.example.org https://sync.example.org https://files.example.org "
              "https://releases.example.org https://tiles.example.org "
              "https://plugins.example.org:8443; "
              "img-src 'self' data: blob: asset: http://asset.localhost https://www.example.org; "
              "font-src 'self' data:; media-src 'self' blob:; worker-src 'self' blob:; "
              "object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(AppConfig, IdentityAndTheOneMainWindow) {
    auto config = make_app_config(configured_build_settings());
    EXPECT_EQ(config.product_name, "Tessellarium");
    EXPECT_EQ(config.version, "0.974.1");
    EXPECT_EQ(config.identifier, "app.tessellarium");
    EXPECT_EQ(config.description, "Tessellarium - private notes, encrypted on your device");
    EXPECT_EQ(config.package_name, "tessellarium");

    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig* main = config.window("main");
    // Asserted rather than expected, because the pointer is dereferenced in the checks below.
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(config.window("vedud"), nullptr);
    EXPECT_FALSE(main->create_at_start);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Tessellarium");
    EXPECT_EQ(main->inner_size.width, 1440);
    EXPECT_EQ(main->inner_size.height, 900);
    ASSERT_TRUE(main->min_inner_size.has_value());
    EXPECT_EQ(main->min_inner_size->width, 480);
    EXPECT_EQ(main->min_inner_size->height, 480);
    // An empty optional means that the setting was left unset, which differs from a limit or
    // position of zero.
    EXPECT_FALSE(main->max_inner_size.has_value());
    EXPECT_FALSE(main->x.has_value());
    EXPECT_FALSE(main->center);
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->native_drag_drop);
    EXPECT_FALSE(main->zoom_hotkeys);
    EXPECT_FALSE(main->use_https_scheme);
    EXPECT_FALSE(main->incognito);
    EXPECT_FALSE(main->devtools.has_value());
    EXPECT_FALSE(main->theme.has_value());
    EXPECT_FALSE(main->additional_browser_args.has_value());
}

TEST(AppConfig, AssetScopeAndPluginSettings) {
    auto settings = example_settings();
    auto config = make_app_config(settings);
    EXPECT_TRUE(config.asset_scope_allow.empty());
    // Asserted first because the index 7 and back() below need a filled list. The checks also fix
    // positions: a pattern inserted before the eighth entry breaks them even if nothing was
    // removed.
    ASSERT_EQ(config.asset_scope_deny.size(), 14u);
    EXPECT_EQ(config.asset_scope_deny.front(), "$APPDATA/**");
    EXPECT_EQ(config.asset_scope_deny[7], "$HOME/.ssh/**");
    EXPECT_EQ(config.asset_scope_deny.back(), "$HOME/.local/share/keyrings/**");

    EXPECT_EQ(config.plugins["deep-link"]["desktop"]["schemes"], nlohmann::json({"tessellarium"}));
    const auto& app_link = config.plugins["deep-link"]["mobile"][0];
    EXPECT_EQ(app_link["host"], "app.example.org");
    // Braces around plain strings make a JSON array, here ["/auth/callback", "/note"]. The library
    // would build an object only if each element were itself a pair that starts with a string.
    EXPECT_EQ(app_link["pathPrefix"], nlohmann::json({"/auth/callback", "/note"}));
    EXPECT_EQ(config.plugins["fs"]["requireLiteralLeadingDot"], true);
    // The release origin is put in front of the path, while {{target}} and {{arch}} must stay in
    // the text as literal placeholders.
    EXPECT_EQ(config.plugins["updater"]["endpoints"],
              nlohmann::json({"https://releases.example.org/u2/{{target}}-{{arch}}/latest.json"}));
    EXPECT_EQ(config.plugins["updater"]["pubkey"], settings.updater_public_key);
    EXPECT_EQ(config.plugins["updater"]["requireVersionedSignatures"], true);
    // Uses contains because operator[] would insert the missing key and so hide the difference
    // between absent and null.
    EXPECT_FALSE(config.plugins.contains("opener"));
    EXPECT_EQ(config.bundle.icons.front(), "icons/32x32.png");
    EXPECT_EQ(config.bundle.icons.back(), "icons/Assets.car");
}

TEST(AppConfig, OriginChecks) {
    struct Case {
        const char* origin;
        bool sound;
    };
    // An origin is scheme, lower-case host and optional port, with nothing after it. It is joined
    // to paths and placed in the policy text as it stands, so a trailing slash would double up and
    // a space would start another policy source. Port 443 may be written out, but 0, an empty port
    // and 99999, which is above 65535, are refused.
    const Case cases[] = {
        {"https://example.org", true},
        {"https://a.b-c.example.org:443", true},
        {"http://example.org", false},
        {"https://example.org/", false},
        {"https://example.org/path", false},
        {"https://Example.org", false},
        {"https://", false},
        {"https://example..org", false},
        {"https://example.org:0", false},
        {"https://example.org:99999", false},
        {"https://example.org:", false},
        {"https://user@example.org", false},
        {"https://example.org 'unsafe-eval'", false},
    };
    for (const auto& test : cases) {
        // The check returns the problem, so having no value is the sound case.
        EXPECT_EQ(!check_https_origin(test.origin).has_value(), test.sound) << test.origin;
    }
}

TEST(AppConfig, SyncOriginTakesLoopbackHttpOnlyInTheTestBuild) {
#if TESSELLARIUM_TEST_BUILD
    constexpr bool test_build = true;
#else
    constexpr bool test_build = false;
#endif
    struct Case {
        const char* origin;
        bool sound;
    };
    const Case cases[] = {
        {"https://sync.example.org", true},
        {"http://127.0.0.1:54321", test_build},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:54321/", false},
        {"http://127.0.0.1:54321 'unsafe-eval'", false},
        {"http://127.0.0.1.example.org:80", false},
        {"http://localhost:54321", false},
        {"http://10.0.0.1:54321", false},
        {"http://sync.example.org", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(!check_sync_origin(test.origin).has_value(), test.sound) << test.origin;
    }
}

TEST(AppConfig, SemanticVersions) {
    EXPECT_EQ(parse_semantic_version("0.974.1"), (SemanticVersion{0, 974, 1}));
    EXPECT_EQ(parse_semantic_version("10.0.0"), (SemanticVersion{10, 0, 0}));
    // Exactly three numeric parts are needed. Leading zeros as in 01.2.3, empty parts and signs
    // are refused as well.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "-1.2.3"}) {
        EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
    }
}

// The length macro counts the terminating NUL, so the buffer is one longer than the text and is
// trimmed afterwards. For 42 bytes it gives 57, of which 56 are characters.
std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

TEST(AppConfig, UpdaterKeyDecodesToTheSigningKey) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    // The key record is the two letters "Ed", 8 bytes of key id and the 32-byte public key, 42
    // bytes in all.
    std::string key_bytes = "Ed";
    key_bytes += std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    key_bytes.append(reinterpret_cast<const char*>(public_key), sizeof public_key);
    std::string file =
        "untrusted comment: minisign public key 0807060504030201\n" + base64(key_bytes) + "\n";
    std::string encoded = base64(file);
    EXPECT_EQ(encoded.size(), 152u);

    auto decoded = decode_minisign_public_key(encoded);
    ASSERT_TRUE(decoded.has_value());
    // The id keeps its stored byte order, 1 to 8, although the comment line prints it as a number
    // with the last byte first.
    EXPECT_EQ(decoded->key_id[0], 1);
    EXPECT_EQ(decoded->key_id[7], 8);

    const std::string message = "release 0.974.1";
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    // Verification returns 0 on success. It succeeds only if the decoder took the right 32 bytes,
    // which makes it a stronger check than comparing sizes.
    EXPECT_EQ(crypto_sign_verify_detached(signature,
                                          reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), decoded->public_key.data()),
              0);

    // The key this program is built with has the same form.
    EXPECT_EQ(configured_build_settings().updater_public_key.size(), 152u);
    EXPECT_TRUE(decode_minisign_public_key(configured_build_settings().updater_public_key));

    std::string wrong_algorithm = key_bytes;
    wrong_algorithm[1] = 'D';
    // Each entry breaks one rule: the outer encoding, a record of 41 bytes instead of 42, the
    // algorithm letters "ED" instead of "Ed", the required start of the comment line, and the
    // presence of that line.
    for (const std::string& bad : {
             std::string("not base64!"),
             base64("untrusted comment: x\n" + base64(key_bytes.substr(0, 41)) + "\n"),
             base64("untrusted comment: x\n" + base64(wrong_algorithm) + "\n"),
             base64("comment: x\n" + base64(key_bytes) + "\n"),
             base64(base64(key_bytes)),
         }) {
        EXPECT_FALSE(decode_minisign_public_key(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tessellarium::context
