/*
 * Runs the update feed's functions on literal text and JSON, with no network or app involved. The
 * manifest tests look at two layers: the outer Result says whether the manifest could be read, the
 * inner optional whether it offers a newer version. Rejected inputs are kept in lists, and the
 * failing one is printed with the message.
 */
#include "updates/update_feed.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(UpdateFeed, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The second case needs numeric comparison: as text, "0.974.2" would sort after "0.974.10".
    // The fifth has a part that is not a number and so equals 0.
    for (auto [a, b, order] : std::initializer_list<Case>{
             {"0.974.1", "0.974.1", 0},
             {"0.974.2", "0.974.10", -1},
             {"1.0", "0.999.999", 1},
             {"1.0", "1.0.0", 0},
             {"1.x.3", "1.0.3", 0},
             {"v2.0", "1.9", 1},
             {"", "0", 0},
         }) {
        EXPECT_EQ(compare_versions(a, b), order) << a << " " << b;
    }
}

TEST(UpdateFeed, ManifestForTheTarget) {
    constexpr std::string_view manifest =
        R"({"version":"0.975.0","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://r.example/t.deb","signature":"sig"}}})";
    auto offer = read_update_manifest(manifest, "linux-x86_64", "0.974.1");
    // Both layers are asserted before the offer is dereferenced; the Result's success alone does
    // not mean there is an offer.
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "0.975.0");
    EXPECT_EQ((*offer)->current_version, "0.974.1");
    EXPECT_EQ((*offer)->body, "Fixes");
    EXPECT_EQ((*offer)->date, "2026-12-01T00:00:00Z");

    auto same = read_update_manifest(manifest, "linux-x86_64", "0.975.0");
    // The same version is a success with nothing in it, not an error.
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    // The single-platform form has url and signature at the top level. Its leading v is gone from
    // the offered version.
    auto single = read_update_manifest(R"({"version":"v1.0.0","url":"u","signature":"s"})",
                                       "linux-x86_64", "0.974.1");
    ASSERT_TRUE(single && *single);
    EXPECT_EQ((*single)->version, "1.0.0");

    // The third and fourth manifests name a version newer than 0.974.1; they fail because the
    // target's entry is missing or has no signature.
    for (std::string_view bad :
         {std::string_view("[]"), std::string_view(R"({"platforms":{}})"),
          std::string_view(
              R"({"version":"1.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"),
          std::string_view(R"({"version":"1.0","platforms":{"linux-x86_64":{"url":"u"}}})"),
          std::string_view("not json")})
        EXPECT_FALSE(read_update_manifest(bad, "linux-x86_64", "0.974.1")) << bad;
    EXPECT_EQ(
        fill_endpoint("https://r/{{target}}/{{arch}}/{{current_version}}/latest.json", "0.974.1"),
        "https://r/linux/x86_64/0.974.1/latest.json");
    // The configured form names the manifest the release host keeps for this build.
    EXPECT_EQ(fill_endpoint("https://r/u2/{{target}}-{{arch}}/latest.json", "1"),
              "https://r/u2/" + std::string(update_target) + "/latest.json");
}

TEST(UpdateFeed, SettingsFromTheConfiguration) {
    auto read = read_updater_settings(
        {{"endpoints", {"https://r.example/u2/{{target}}-{{arch}}/latest.json"}},
         {"pubkey", "dW50cnVzdGVk"},
         {"requireVersionedSignatures", true}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->endpoints,
              std::vector<std::string>{"https://r.example/u2/{{target}}-{{arch}}/latest.json"});
    // The key is handed on as the text it was; reading the settings does not decode it.
    EXPECT_EQ(read->public_key, "dW50cnVzdGVk");
    EXPECT_TRUE(read->require_versioned_signatures);

    // Apart from the empty array, the entries are objects with one thing wrong. A short key such
    // as "k" would pass here, so those that carry it fail for their endpoints or the flag.
    for (const auto& bad : {
             nlohmann::json::array(),
             nlohmann::json{{"pubkey", "k"}},
             nlohmann::json{{"endpoints", nlohmann::json::array()}, {"pubkey", "k"}},
             nlohmann::json{{"endpoints", {"http://r.example/latest.json"}}, {"pubkey", "k"}},
             nlohmann::json{{"endpoints", {"https://"}}, {"pubkey", "k"}},
             nlohmann::json{{"endpoints", {"https://r.example/l.json"}}, {"pubkey", ""}},
             nlohmann::json{{"endpoints", {"https://r.example/l.json"}},
                            {"pubkey", "k"},
                            {"requireVersionedSignatures", "yes"}},
         })
        EXPECT_FALSE(read_updater_settings(bad)) << bad.dump();
}

}  // namespace
}  // namespace tessellarium
