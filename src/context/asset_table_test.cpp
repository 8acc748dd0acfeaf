/*
 * Packs the fixture site with the real packer, parses the result and checks lookups,
 * decompression, script hashes, content types and served responses against it. The tests built on
 * FixtureTable share one packed buffer and one table and only read them; those that serve requests
 * build their own AssetServer over that table. Two free-standing tests encode small hand-made
 * bundles instead, to reach malformed tables and entries that cannot be decompressed.
 */
#include "context/asset_table.h"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "tools/asset-pack/pack.h"

namespace tessellarium::context {
namespace {

// Binary mode keeps CRLF pairs intact on Windows, which the script hash test relies on. A file
// that cannot be opened reads as an empty string.
std::string read_fixture(std::string_view relative) {
    std::ifstream stream(std::string(TESSELLARIUM_FIXTURE_SITE) + "/" + std::string(relative),
                         std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Compares names exactly, case included, and takes the first match. A missing header gives an
// empty string.
std::string header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Every 'nonce-...' source of a policy directive.
std::vector<std::string> nonces_in(const std::string& policy, std::string_view directive) {
    std::vector<std::string> nonces;
    // The added space stops "script-src" from matching a longer name such as "script-src-elem".
    // The directive must be present, because substr() throws when `start` is npos.
    auto start = policy.find(std::string(directive) + " ");
    auto end = policy.find(';', start);
    // The last directive has no ';' after it; npos then serves as the length and the slice runs to
    // the end.
    std::string body = policy.substr(start, end == std::string::npos ? end : end - start);
    for (auto at = body.find("'nonce-"); at != std::string::npos;
         at = body.find("'nonce-", at + 1)) {
        auto close = body.find('\'', at + 1);
        // 7 is the length of "'nonce-". For "'nonce-abc'" at 0 the closing quote is at 10, so
        // three characters from 7 give "abc".
        nonces.push_back(body.substr(at + 7, close - at - 7));
    }
    return nonces;
}

// The table only views the packed buffer, so setup creates the buffer first and teardown deletes
// it last. `policy_` belongs to each test's own fixture object, and the order of its directives
// shows up in the header text that the tests compare.
class FixtureTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        auto bundle = asset_pack::pack_site(TESSELLARIUM_FIXTURE_SITE, {.quality = 5}, &error);
        ASSERT_TRUE(bundle.has_value()) << error;
        // The buffer must be at its final place before parse() takes views into it; parsing a
        // temporary would leave the table dangling.
        packed_ = new std::vector<std::uint8_t>(encode_asset_bundle(*bundle));
        auto table = AssetTable::parse(*packed_, &error);
        ASSERT_TRUE(table.has_value()) << error;
        table_ = new AssetTable(std::move(*table));
    }
    static void TearDownTestSuite() {
        delete table_;
        delete packed_;
    }

    static std::vector<std::uint8_t>* packed_;
    static AssetTable* table_;
    const ContentSecurityPolicy policy_ = {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"object-src", {"'none'"}},
    };
};

std::vector<std::uint8_t>* FixtureTable::packed_ = nullptr;
AssetTable* FixtureTable::table_ = nullptr;

TEST_F(FixtureTable, HoldsEveryFileByKey) {
    std::set<std::string> keys;
    for (const auto& file : table_->files()) {
        keys.emplace(file.key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"/.well-known/security.txt", "/404.html", "/_headers",
                                           "/about.html", "/assets/app.js", "/assets/logo.png",
                                           "/assets/pdf.worker.min.mjs", "/assets/style.css",
                                           "/docs/index.html", "/index.html", "/version.json"}));
}

// "/docs/" loses its slashes, then "/docs" and "/docs.html" fail and "/docs/index.html" matches;
// "/%64ocs" goes the same way because %64 is 'd'. A missing script, a wrong-case name or a bad
// escape ends at the front page, not at null. The ".." in "/assets/../404.html" is not folded, so
// that request does not reach "/404.html".
TEST_F(FixtureTable, LookupFallbacks) {
    struct Case {
        const char* request;
        const char* key;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/style.css", "/assets/style.css"},
        {"assets/style.css", "/assets/style.css"},
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/%64ocs", "/docs/index.html"},
        {"/.well-known/security.txt", "/.well-known/security.txt"},
        {"/assets/no-such-file.js", "/index.html"},
        {"/burn", "/index.html"},
        {"/INDEX.HTML", "/index.html"},
        {"/Index.html", "/index.html"},
        {"/About", "/index.html"},
        {"/assets/../404.html", "/index.html"},
        {"/%zz", "/index.html"},
    };
    for (const auto& test : cases) {
        const AssetFile* file = table_->resolve(test.request);
        ASSERT_NE(file, nullptr) << test.request;
        EXPECT_EQ(file->key, test.key) << test.request;
    }
    // find() has none of these fallbacks: case and leading "/" must match the stored key.
    EXPECT_EQ(table_->find("/Index.html"), nullptr);
    EXPECT_EQ(table_->find("index.html"), nullptr);
}

TEST_F(FixtureTable, DecompressesToTheFileBytes) {
    for (const char* key :
         {"/assets/app.js", "/assets/logo.png", "/assets/style.css", "/_headers", "/about.html"}) {
        const AssetFile* file = table_->find(key);
        ASSERT_NE(file, nullptr) << key;
        // Compression can enlarge a very small file, so up to 15 extra bytes are tolerated.
        EXPECT_LT(file->compressed.size(), file->size + 16) << key;
        auto bytes = AssetTable::decompress(*file);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_EQ(text(*bytes), read_fixture(std::string_view(key).substr(1))) << key;
    }
}

TEST_F(FixtureTable, ScriptHashesCoverEveryScriptSortedWithCrlfReadAsLf) {
    std::string app = read_fixture("assets/app.js");
    ASSERT_NE(app.find("\r\n"), std::string::npos) << "the fixture script must have CRLF ends";
    std::string lf_app;
    // Drops a '\r' only when '\n' follows, so "a\r\nb" becomes "a\nb" while a lone '\r' stays.
    for (std::size_t index = 0; index < app.size(); ++index) {
        if (!(app[index] == '\r' && index + 1 < app.size() && app[index + 1] == '\n')) {
            lf_app += app[index];
        }
    }
    std::vector<std::string> expected = {
        asset_pack::script_hash(lf_app),
        asset_pack::script_hash(read_fixture("assets/pdf.worker.min.mjs")),
    };
    // The packed list is in ascending order, so the expected one has to be sorted too.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> hashes(table_->script_hashes().begin(), table_->script_hashes().end());
    EXPECT_EQ(hashes, expected);
    EXPECT_NE(asset_pack::script_hash(app), asset_pack::script_hash(lf_app + "x"));

    // Inline scripts of the pages; the commented-out one is not a script.
    auto inline_hashes = table_->page_hashes("/index.html");
    ASSERT_EQ(inline_hashes.size(), 2u);
    EXPECT_EQ(inline_hashes[0], asset_pack::script_hash("window.__bootStarted = Date.now();"));
    // A page without inline scripts and a key that is not a page both give an empty list. The
    // inline style of 404.html adds no hash.
    EXPECT_TRUE(table_->page_hashes("/404.html").empty());
    EXPECT_TRUE(table_->page_hashes("/assets/app.js").empty());
}

TEST_F(FixtureTable, ContentTypes) {
    AssetServer server(*table_, policy_);
    struct Case {
        const char* request;
        const char* type;
    };
    const Case cases[] = {
        {"/", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/assets/pdf.worker.min.mjs", "text/javascript"},
        {"/assets/style.css", "text/css"},
        {"/version.json", "application/json"},
        {"/assets/logo.png", "image/png"},
        {"/_headers", "application/octet-stream"},
    };
    for (const auto& test : cases) {
        auto response = server.respond(test.request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, test.type) << test.request;
    }
    // Without an extension in the key, the leading bytes decide. The calls after it pass empty
    // content, so only the extension can answer; "/.js" counts as a name without one and gets the
    // default type.
    std::uint8_t woff2[] = {'w', 'O', 'F', '2', 0, 1};
    EXPECT_EQ(asset_content_type("/assets/font-x1", woff2), "font/woff2");
    EXPECT_EQ(asset_content_type("/favicon.ico", {}), "image/vnd.microsoft.icon");
    EXPECT_EQ(asset_content_type("/icons/logo.svg", {}), "image/svg+xml");
    EXPECT_EQ(asset_content_type("/.js", {}), "application/octet-stream");
}

TEST_F(FixtureTable, HtmlGetsFreshNoncesAndThePolicyPerResponse) {
    AssetServer server(*table_, policy_);
    auto first = server.respond("/");
    auto second = server.respond("/");
    std::string first_body = text(first.body);
    EXPECT_EQ(first_body.find(kScriptNoncePlaceholder), std::string::npos);
    EXPECT_EQ(first_body.find(kStyleNoncePlaceholder), std::string::npos);

    std::string policy = header(first, "Content-Security-Policy");
    auto script_nonces = nonces_in(policy, "script-src");
    ASSERT_EQ(script_nonces.size(), 2u);
    EXPECT_NE(script_nonces[0], script_nonces[1]);
    for (const auto& nonce : script_nonces) {
        // 16 bytes take six Base64 groups of four characters, padding included, which makes 24.
        EXPECT_EQ(nonce.size(), 24u);
        EXPECT_NE(first_body.find("nonce=\"" + nonce + "\""), std::string::npos);
    }
    auto second_nonces = nonces_in(header(second, "Content-Security-Policy"), "script-src");
    ASSERT_EQ(second_nonces.size(), 2u);
    EXPECT_NE(second_nonces[0], script_nonces[0]);
    EXPECT_NE(second_nonces[1], script_nonces[1]);

    // The configured policy with the nonces and every hash joined to script-src.
    std::string expected_script =
        "script-src 'self' 'nonce-" + script_nonces[0] + "' 'nonce-" + script_nonces[1] + "'";
    // The whole header is compared, so the order is fixed too: configured sources, nonces, the
    // table's script hashes, then the page's own.
    for (auto hash : table_->script_hashes()) {
        expected_script += " " + std::string(hash);
    }
    for (auto hash : table_->page_hashes("/index.html")) {
        expected_script += " " + std::string(hash);
    }
    // style-src gains no nonce on this page. Browsers ignore 'unsafe-inline' once a directive
    // holds a nonce or hash, so an extra one would change what the page may do.
    EXPECT_EQ(policy, "default-src 'self'; " + expected_script +
                          "; style-src 'self' 'unsafe-inline'; object-src 'none'");

    // The external script keeps no nonce: it is admitted by its hash and 'self'.
    EXPECT_NE(first_body.find("<script type=\"module\" src=\"/assets/app.js\"></script>"),
              std::string::npos);
}

// 404.html has an inline style with a placeholder but no script placeholder, so only style-src
// gains a nonce.
TEST_F(FixtureTable, InlineStyleNonceDiffersPerResponseAndIsInStyleSrc) {
    AssetServer server(*table_, policy_);
    auto first = server.respond("/404.html");
    auto second = server.respond("/404.html");
    auto first_nonces = nonces_in(header(first, "Content-Security-Policy"), "style-src");
    auto second_nonces = nonces_in(header(second, "Content-Security-Policy"), "style-src");
    ASSERT_EQ(first_nonces.size(), 1u);
    ASSERT_EQ(second_nonces.size(), 1u);
    EXPECT_NE(first_nonces[0], second_nonces[0]);
    EXPECT_NE(text(first.body).find("<style nonce=\"" + first_nonces[0] + "\">"),
              std::string::npos);
    EXPECT_TRUE(nonces_in(header(first, "Content-Security-Policy"), "script-src").empty());
}

TEST_F(FixtureTable, NonHtmlHasNoPolicyHeader) {
    AssetServer server(*table_, policy_);
    EXPECT_TRUE(server.respond("/assets/app.js").headers.empty());
    EXPECT_TRUE(server.respond("/version.json").headers.empty());
}

TEST(AssetTable, RejectsMalformedTables) {
    AssetBundle bundle;
    bundle.files.push_back({"/index.html", 3, {1, 2, 3}});
    auto packed = encode_asset_bundle(bundle);
    std::string error;
    // The unchanged bundle must parse first; otherwise the rejections below could come from the
    // bundle itself and not from the change each one makes.
    EXPECT_TRUE(AssetTable::parse(packed, &error).has_value()) << error;

    // One byte too few and one too many both fail, so parse() has to account for exactly the bytes
    // given.
    auto cut = packed;
    cut.pop_back();
    EXPECT_FALSE(AssetTable::parse(cut, &error).has_value());
    auto trailing = packed;
    trailing.push_back(0);
    EXPECT_FALSE(AssetTable::parse(trailing, &error).has_value());
    auto wrong_magic = packed;
    wrong_magic[0] = 'X';
    EXPECT_FALSE(AssetTable::parse(wrong_magic, &error).has_value());
    EXPECT_FALSE(AssetTable::parse({}, &error).has_value());

    AssetBundle twice = bundle;
    twice.files.push_back(bundle.files.front());
    EXPECT_FALSE(AssetTable::parse(encode_asset_bundle(twice), &error).has_value());
    EXPECT_EQ(error, "asset key appears twice");

    AssetBundle relative;
    relative.files.push_back({"index.html", 3, {1, 2, 3}});
    EXPECT_FALSE(AssetTable::parse(encode_asset_bundle(relative), &error).has_value());
}

TEST(AssetTable, DamagedEntryAnswersWithAnErrorNotGarbage) {
    AssetBundle bundle;
    // These bytes do not decompress to 10 bytes, yet the table parses: parse() leaves the contents
    // to decompress().
    bundle.files.push_back({"/index.html", 10, {0xff, 0xff, 0xff}});
    auto packed = encode_asset_bundle(bundle);
    auto table = AssetTable::parse(packed);
    ASSERT_TRUE(table.has_value());
    EXPECT_FALSE(AssetTable::decompress(table->files().front()).has_value());
    ContentSecurityPolicy policy;
    // resolve() finds the entry but its contents fail, hence 500. The empty table below lacks even
    // "/index.html" to fall back on, hence 404.
    EXPECT_EQ(AssetServer(*table, policy).respond("/").status, 500);

    AssetBundle empty;
    auto empty_packed = encode_asset_bundle(empty);
    auto empty_table = AssetTable::parse(empty_packed);
    ASSERT_TRUE(empty_table.has_value());
    EXPECT_EQ(AssetServer(*empty_table, policy).respond("/").status, 404);
}

}  // namespace
}  // namespace tessellarium::context
