/*
 * Exercises the asset packer from the text level up to a whole directory: script hashing, nonce
 * marking, packing a site and generating the source that embeds the result. The hashing, marking
 * and embedding tests compare strings built in place, so they need no files. The packing test
 * reads a fixture directory named by the TESSELLARIUM_FIXTURE_SITE macro, and its expected counts
 * depend on that directory's contents.
 */
#include "tools/asset-pack/pack.h"

#include <gtest/gtest.h>

namespace tessellarium::asset_pack {
namespace {

TEST(ScriptHash, StandardFormAndLineEnds) {
    // The single quotes belong to the result, because a Content-Security-Policy hash source is
    // written with them.
    EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash("a\r\nb\r\n"), script_hash("a\nb\n"));
    // A lone CR is not a line end pair and stays.
    EXPECT_NE(script_hash("a\rb"), script_hash("a\nb"));
}

TEST(MarkInlineElements, PlaceholdersGoIntoInlineTagsOnly) {
    // The leading space matters: the attribute goes directly after the tag name, ahead of existing
    // attributes, and the tag keeps its own letter case.
    const std::string script_nonce = " nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"";
    const std::string style_nonce = " nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";
    struct Case {
        std::string html;
        std::string marked;
        std::vector<std::string> scripts;
    };
    // The rows pin tag parsing: "src=" inside a quoted value does not make a script external, ">"
    // inside quotes does not end the tag, and a longer name such as "scripts" does not match. A
    // script with its own nonce stays unchanged but is still collected. Collected text keeps its
    // CRLF, since script_hash does the folding.
    const Case cases[] = {
        {"<script>a()</script>", "<script" + script_nonce + ">a()</script>", {"a()"}},
        {"<SCRIPT type=\"module\">b()</SCRIPT>",
         "<SCRIPT" + script_nonce + " type=\"module\">b()</SCRIPT>",
         {"b()"}},
        {"<script src=\"/a.js\"></script>", "<script src=\"/a.js\"></script>", {}},
        {"<script defer src=/a.js></script>", "<script defer src=/a.js></script>", {}},
        {"<script data-x=\"src=\" >c()</script>",
         "<script" + script_nonce + " data-x=\"src=\" >c()</script>",
         {"c()"}},
        {"<script nonce=\"fixed\">d()</script>", "<script nonce=\"fixed\">d()</script>", {"d()"}},
        {"<style>p{}</style>", "<style" + style_nonce + ">p{}</style>", {}},
        {"<style media=\"a>b\">p{}</style>",
         "<style" + style_nonce + " media=\"a>b\">p{}</style>",
         {}},
        {"<!-- <script>x()</script> --><p>", "<!-- <script>x()</script> --><p>", {}},
        {"<script>let s = '<style>';</script>",
         "<script" + script_nonce + ">let s = '<style>';</script>",
         {"let s = '<style>';"}},
        {"<scripts>no</scripts><stylesheet>", "<scripts>no</scripts><stylesheet>", {}},
        {"<link rel=\"stylesheet\" href=\"/a.css\">",
         "<link rel=\"stylesheet\" href=\"/a.css\">",
         {}},
        {"<script>e()\r\n</script>", "<script" + script_nonce + ">e()\r\n</script>", {"e()\r\n"}},
    };
    for (const auto& test : cases) {
        auto page = mark_inline_elements(test.html);
        EXPECT_EQ(page.html, test.marked) << test.html;
        EXPECT_EQ(page.inline_scripts, test.scripts) << test.html;
    }
}

TEST(PackSite, PacksEveryFileSortedWithPageHashes) {
    std::string error;
    auto bundle = pack_site(TESSELLARIUM_FIXTURE_SITE, {.quality = 1}, &error);
    // Stops the test here on failure, as the lines below dereference the bundle.
    ASSERT_TRUE(bundle.has_value()) << error;
    std::vector<std::string> keys;
    for (const auto& file : bundle->files) {
        keys.push_back(file.key);
    }
    // Order is by byte value, so "/.well-known" comes before "/_headers".
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "/.well-known/security.txt"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "/_headers"), keys.end());
    EXPECT_EQ(bundle->script_hashes.size(), 2u);
    EXPECT_TRUE(std::is_sorted(bundle->script_hashes.begin(), bundle->script_hashes.end()));
    EXPECT_EQ(bundle->page_hashes.size(), 4u);  // every HTML page, even one without scripts
    EXPECT_EQ(bundle->page_hashes.at("/index.html").size(), 2u);

    EXPECT_FALSE(pack_site("/nonexistent/site", {}, &error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(EmbeddingSource, NamesTheSymbolsTheFileAndTheDigest) {
    auto source = embedding_source("tessellarium_assets", "/build/gen/front-end.assets", "ab12");
    EXPECT_NE(source.find("ab12"), std::string::npos);
    // Unescaped, this reads .incbin \"...\" because the directive sits inside a C string literal.
    EXPECT_NE(source.find(".incbin \\\"/build/gen/front-end.assets\\\""), std::string::npos);
    EXPECT_NE(source.find("tessellarium_assets_begin:"), std::string::npos);
    EXPECT_NE(source.find("tessellarium_assets_end:"), std::string::npos);
    auto quoted = embedding_source("s", "/odd\"dir/t", "00");
    // The path's quote is escaped twice: the output holds three backslashes and a quote, the C
    // compiler reduces that to \" and the assembler then reads a plain quote.
    EXPECT_NE(quoted.find("/odd\\\\\\\"dir/t"), std::string::npos);
}

}  // namespace
}  // namespace tessellarium::asset_pack
