/*
 * Checks the wording of the own-storage prompts by building pins and comparing whole strings, row
 * counts and flags with what the prompt_texts functions return. The helpers s3() and webdav() each
 * give a default pin for the same account, and a test changes arguments to create the differences
 * it needs. The connect prompt runs through a table; the summary rows, string helpers, restore
 * prompt and fixed prompts are checked one by one.
 */
#include "own_storage/prompt_texts.h"

#include <gtest/gtest.h>

namespace tessellarium::own_storage {
namespace {

// 16 + 44 + 4 = 64 characters, with a distinct start and end so that the shortened form,
// 012345…cafe, shows which parts are kept.
const std::string account = "0123456789abcdef" + std::string(44, '0') + "cafe";

// The port stays unset, so the expected texts show the bare host. The style starts as "path"; a
// test that needs "host" edits the target afterwards.
Pin s3(std::string host = "s3.example.com", std::string bucket = "notes",
       std::string region = "eu-west-1", std::string key = "AKID") {
    return Pin{account, host, std::nullopt, S3Target{bucket, region, "path", key}};
}

Pin webdav(std::string folder = "/dav/", std::string host = "dav.example.com") {
    return Pin{account, host, 8443, WebDavTarget{folder, "me"}};
}

TEST(PromptTextsTest, ConnectOrSwitch) {
    // A pin counts as a switch when it differs from the pinned account or, with nothing pinned,
    // from the last one used. The Last entries here give just kind, host and port, so the message
    // for a changed host names no changed field.
    struct Case {
        Pin pin;
        Comparison comparison;
        std::string title;
        std::string message;
        std::optional<std::string> replaces;
        bool notice;
    } cases[] = {
        {s3(),
         {},
         "Connect your storage",
         "Paste your secret access key to connect this storage.",
         std::nullopt,
         false},
        {webdav(),
         {},
         "Connect your storage",
         "Type your password to connect this folder.",
         std::nullopt,
         false},
        {s3(),
         {s3(), std::nullopt},
         "Connect your storage",
         "Paste your secret access key to connect this storage.",
         std::nullopt,
         false},
        {s3("s3.example.com", "notes", "eu-west-2"),
         {s3(), std::nullopt},
         "Change your storage",
         "The region changes. Paste its secret access key to switch.",
         "bucket notes at s3.example.com, key AKID",
         false},
        {s3("other.example.com", "books", "eu-west-1", "AKIE"),
         {s3(), std::nullopt},
         "Change your storage",
         "The host, the bucket and the key change. Paste its secret access key to switch.",
         "bucket notes at s3.example.com, key AKID",
         false},
        {s3(),
         {webdav(), std::nullopt},
         "Change your storage",
         "WebDAV to S3. Paste its secret access key to switch.",
         "WebDAV: dav.example.com:8443, folder /dav/, as user me",
         true},
        {webdav(),
         {std::nullopt, Last{"webdav", "dav.example.com", 8443}},
         "Connect your storage",
         "Type your password to connect this folder.",
         std::nullopt,
         false},
        {webdav(),
         {std::nullopt, Last{"webdav", "old.example.com", std::nullopt}},
         "Change your storage",
         "Type its password to switch.",
         "WebDAV: old.example.com",
         false},
        {webdav(),
         {std::nullopt, Last{"s3", "dav.example.com", 8443}},
         "Change your storage",
         "S3 to WebDAV. Type its password to switch.",
         "S3: dav.example.com:8443",
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        auto spec = prompt_texts_connect(test.pin, test.comparison);
        EXPECT_EQ(spec.title, test.title);
        EXPECT_EQ(spec.message, test.message);
        EXPECT_EQ(spec.ok_label, test.replaces ? "Switch" : "Connect");
        EXPECT_EQ(spec.input_label, test.pin.is_s3() ? "Secret access key" : "Password");
        // A switch adds one "Replaces" row after the four account rows, which makes 5.
        EXPECT_EQ(spec.rows.size(), test.replaces ? 5u : 4u);
        if (test.replaces) {
            EXPECT_EQ(spec.rows.back(), (PromptRow{"Replaces", *test.replaces}));
        }
        // The notice is expected where the kind changes, S3 to WebDAV or back; a new host or
        // region alone gives none.
        EXPECT_EQ(spec.notice.has_value(), test.notice);
        EXPECT_EQ(spec.footnote, "Stays on this device. Tessellarium never receives it.");
    }
}

TEST(PromptTextsTest, SummaryRowsCutLongValues) {
    // 1 + 298 + 1 = 300 characters come out as 200: 120 from the start, the ellipsis and 79 from
    // the end.
    auto rows = account_summary_rows(webdav("/" + std::string(298, 'f') + "/"));
    EXPECT_EQ(rows[0], (PromptRow{"Server", "dav.example.com:8443"}));
    EXPECT_EQ(rows[1].value, "/" + std::string(119, 'f') + "\u2026" + std::string(78, 'f') + "/");
    EXPECT_EQ(rows[3], (PromptRow{"Account", "012345\u2026cafe"}));
    Pin host_style = s3();
    std::get<S3Target>(host_style.target).style = "host";
    EXPECT_EQ(account_summary_rows(host_style)[0].value, "notes.s3.example.com");
    // Seven characters with max 5 and head 2 keep the first 2, the ellipsis and the last 2. A text
    // of exactly max characters is left whole.
    EXPECT_EQ(ellipsize_middle("ab\u00e9\u00e9\u00e9cd", 5, 2), "ab\u2026cd");
    EXPECT_EQ(ellipsize_middle("short", 5, 2), "short");
    // The capital of ß is two letters, so the result can have more characters than the input.
    EXPECT_EQ(capitalize_first("\u00dfa"), "SSa");
    EXPECT_EQ(capitalize_first("the host"), "The host");
}

TEST(PromptTextsTest, RestoreAndFixedPrompts) {
    auto same = prompt_texts_restore(s3(), {s3(), std::nullopt});
    EXPECT_EQ(same.title, "Restore from your storage");
    EXPECT_EQ(same.footnote,
              "Held in memory for this restore only. Tessellarium never receives it.");
    // Restoring from the pinned storage itself adds no comparison row.
    EXPECT_EQ(same.rows.size(), 4u);
    EXPECT_EQ(same.rows[0], (PromptRow{"Kind", "S3"}));
    // Another host of the same kind adds the comparison row but no notice; a change of kind,
    // below, gives both.
    auto elsewhere = prompt_texts_restore(s3("b.example.com"), {s3(), std::nullopt});
    EXPECT_EQ(elsewhere.rows.back().label, "This device used");
    EXPECT_FALSE(elsewhere.notice);
    auto other_kind = prompt_texts_restore(webdav(), {s3(), std::nullopt});
    EXPECT_TRUE(other_kind.notice);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(other_kind.rows.back().value.rfind("S3: ", 0), 0u);

    auto style = prompt_texts_other_style(s3());
    EXPECT_EQ(style.title, "Use the other address?");
    EXPECT_EQ(style.ok_label, "Use it");
    EXPECT_EQ(style.message,
              "Your storage answers with the bucket in the path. The secret you typed is kept.");
    EXPECT_TRUE(style.no_input);
    auto again = prompt_texts_ask_again(webdav());
    EXPECT_EQ(again.title, "Enter your storage secret");
    EXPECT_EQ(again.ok_label, "Save");
    EXPECT_EQ(again.message, "Type your password again.");
    auto running = prompt_texts_still_running(webdav());
    EXPECT_EQ(running.message, "The restore is still running. Go on reading from this folder?");
    EXPECT_EQ(running.ok_label, "Go on");
    EXPECT_TRUE(running.no_input);
}

}  // namespace
}  // namespace tessellarium::own_storage
