/*
 * Tests the assembled context from end to end: the embedded front end is parsed, built into a
 * context and asked for a page. Other tests use an empty asset table, since neither the icon nor
 * the settings checks depend on the assets. The failure cases spoil one setting at a time and look
 * for its name in the error.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include "context/embedded_assets.h"

namespace tessellarium::context {
namespace {

TEST(AppContext, BuildsFromTheEmbeddedFrontEnd) {
    std::string error;
    auto assets = embedded_asset_table(&error);
    ASSERT_TRUE(assets.has_value()) << error;
    // Must be present, because a request that matches no file is answered with this page.
    ASSERT_NE(assets->find("/index.html"), nullptr);

    // The table is moved into the context, so assets must not be read after this call.
    auto build = build_app_context(std::move(*assets));
    ASSERT_TRUE(build.context) << build.error;
    const AppContext& context = *build.context;
    EXPECT_EQ(context.package.product_name, "Tessellarium");
    EXPECT_EQ(context.package.semantic_version, (SemanticVersion{0, 974, 1}));
    EXPECT_NE(context.config.window("main"), nullptr);
    EXPECT_TRUE(context.permissions.command_allowed("main", "backup_dest_begin"));

    auto page = context.serve_asset("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
    // Only the start is compared, since nonces and hashes may follow 'self' in script-src and the
    // nonces differ with each response.
    EXPECT_TRUE(page.headers[0].second.starts_with("default-src 'self'; script-src 'self'"));
    EXPECT_NE(page.headers[0].second.find(
                  "connect-src 'self' data: blob: ipc://localhost http://ipc.localhost https://"),
              std::string::npos);
}

TEST(AppContext, DefaultWindowIconIsDecoded) {
    auto build = build_app_context(AssetTable{});
    ASSERT_TRUE(build.context) << build.error;
    ASSERT_TRUE(build.context->default_window_icon.has_value());
    const WindowIcon& icon = *build.context->default_window_icon;
    EXPECT_EQ(icon.width, 64u);
    EXPECT_EQ(icon.height, 64u);
    ASSERT_EQ(icon.rgba.size(), 64u * 64u * 4u);
    // Pixels are four bytes, red, green, blue and alpha, row by row, so index 3 is the alpha of
    // the top left pixel.
    EXPECT_EQ(icon.rgba[3], 0) << "the rounded corner is transparent";
    // Row 32, column 32 is pixel 32 * 64 + 32 = 2080, and its alpha is byte 2080 * 4 + 3 = 8323.
    EXPECT_EQ(icon.rgba[(32 * 64 + 32) * 4 + 3], 255) << "the middle is opaque";
}

TEST(AppContext, UnreadableIconsYieldNoIcon) {
    const std::uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_FALSE(decode_png_icon(not_png).has_value());
    EXPECT_FALSE(decode_png_icon({}).has_value());
    auto png = embedded_window_icon_png();
    // Keeps a valid PNG signature but loses the end, so this reaches further into the decoder than
    // the GIF bytes do.
    std::vector<std::uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    EXPECT_FALSE(decode_png_icon(cut).has_value());
}

TEST(AppContext, BadBuildSettingsFailTheBuild) {
    struct Case {
        void (*spoil)(BuildSettings&);
        const char* mention;
    };
    const Case cases[] = {
        {[](BuildSettings& s) { s.sync_origin = "http://sync.example.org"; }, "sync service"},
        {[](BuildSettings& s) { s.tiles_origin = "https://tiles.example.org; script-src *"; },
         "map-tile host"},
        {[](BuildSettings& s) { s.web_app_host = "https://app.example.org"; }, "web-app host"},
        {[](BuildSettings& s) { s.updater_public_key = "RWQ7afd1GP8nlztClV6nkQ"; },
         "updater public key"},
    };
    for (const auto& test : cases) {
        // Takes fresh settings for each case, so the spoiled value is the only one changed and the
        // mention shows which check refused it.
        auto settings = configured_build_settings();
        test.spoil(settings);
        auto build = build_app_context(AssetTable{}, settings);
        EXPECT_FALSE(build.context);
        EXPECT_NE(build.error.find(test.mention), std::string::npos) << build.error;
    }
}

}  // namespace
}  // namespace tessellarium::context
