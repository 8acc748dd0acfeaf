/*
 * Checks the argument reader, the building of toasts and the page script without a framework or a
 * desktop. The reader is tested through a table of JSON texts and expected outcomes. The fixture
 * builds a plugin around a recording sender and a temporary icon folder, and its notify helper
 * returns the toast that came out. Further tests use the fixture to check defaults, icon paths and
 * refused arguments, and the last one looks at the finished script.
 */
#include "notification/notification_plugin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "notification/notification_data.h"

namespace tessellarium::notification {
namespace {

// The plugin is called directly on the test's own thread, so the list needs no lock.
class RecordingSender : public ToastSender {
public:
    void show(Toast toast) override { shown.push_back(std::move(toast)); }
    std::vector<Toast> shown;
};

// Folds both results into one text so that a single table can hold accepted and refused cases.
// Index 1 is the error alternative of the variant.
std::string read_error(const nlohmann::json& options) {
    auto read = read_notification_data(options);
    return read.index() == 1 ? std::get<std::string>(read) : "(accepted)";
}

TEST(NotificationData, AcceptsAndRefusesLikeTheReader) {
    struct Case {
        const char* options;
        const char* outcome;  // "(accepted)" or a part of the message
    };
    // The number cases sit at the edges: -2147483648 is the lowest signed 32-bit id and is
    // accepted, 4294967295 is too large; a count of 255 fits in eight unsigned bits and 256 does
    // not. Unknown keys pass, but a known key of the wrong type is refused even when no toast
    // would use it.
    const Case cases[] = {
        {R"({})", "(accepted)"},
        {R"({"title": "t", "futureKey": [1, 2]})", "(accepted)"},
        {R"({"title": null, "icon": null})", "(accepted)"},
        {R"({"id": -2147483648})", "(accepted)"},
        {R"({"id": 4294967295})", "expected i32"},
        {R"({"id": 1.5})", "expected i32"},
        {R"({"title": 5})", "expected a string"},
        {R"({"silent": "yes"})", "expected a boolean"},
        {R"({"inboxLines": ["a", 1]})", "expected a string"},
        {R"({"extra": {"any": [null, {"x": 1}]}})", "(accepted)"},
        {R"({"extra": []})", "expected a map"},
        {R"({"attachments": [{"id": "a", "url": "https://example.com/a.png"}]})", "(accepted)"},
        {R"({"attachments": [{"id": "a"}]})", "missing field `url`"},
        {R"({"attachments": [{"id": "a", "url": "not a url"}]})", "a string representing an URL"},
        {R"({"schedule": {"at": {"date": "2026-12-14T15:00:00+01:00"}}})", "(accepted)"},
        {R"({"schedule": {"at": {"date": "2026-12-14T15:00:00Z", "repeating": true}}})",
         "(accepted)"},
        {R"({"schedule": {"at": {"date": "tomorrow"}}})", "ISO 8601"},
        {R"({"schedule": {"at": {}}})", "missing field `date`"},
        {R"({"schedule": {"every": {"interval": "TWOWEEKS", "count": 2}}})", "(accepted)"},
        {R"({"schedule": {"every": {"interval": "twoWeeks", "count": 255}}})", "(accepted)"},
        {R"({"schedule": {"every": {"interval": "fortnight", "count": 2}}})",
         "unknown every kind 'fortnight'"},
        {R"({"schedule": {"every": {"interval": "day", "count": 256}}})", "expected u8"},
        {R"({"schedule": {"interval": {"interval": {"hour": 9, "minute": 30}}}})", "(accepted)"},
        {R"({"schedule": {"interval": {"interval": {"hour": -1}}}})", "expected u8"},
        {R"({"schedule": {"at": {"date": "2026-12-14T15:00:00Z"}, "every": {}}})", "exactly one"},
        {R"({"schedule": {"sometime": {}}})", "unknown variant"},
        {R"("just text")", "expected a map"},
    };
    for (const Case& entry : cases) {
        std::string outcome = read_error(nlohmann::json::parse(entry.options));
        EXPECT_NE(outcome.find(entry.outcome), std::string::npos)
            << entry.options << " gave " << outcome;
    }
}

class NotificationPluginTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time from sharing and deleting one another's icon
        // folder.
        own = std::filesystem::temp_directory_path() /
              ("tessellarium-icons-" + std::to_string(getpid()));
        std::filesystem::create_directories(own / "icons");
        std::ofstream(own / "icons" / "bell.png") << "png";
        // This file is real and lies just outside own, so its refusal comes from the folder check
        // and not from a missing file.
        std::ofstream(std::filesystem::temp_directory_path() / "tessellarium-foreign.png") << "png";
        plugin = std::make_unique<NotificationPlugin>(
            NotificationSettings{"Tessellarium", "app.tessellarium", {own}}, sender);
    }
    void TearDown() override {
        std::filesystem::remove_all(own);
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                "tessellarium-foreign.png");
    }

    // The returned reference points into the sender's vector. The next notify may move the
    // elements, so read it before calling again.
    const Toast& notify(const char* options) {
        auto answer = plugin->notify({{"options", nlohmann::json::parse(options)}});
        EXPECT_EQ(answer.index(), 0u) << std::get<std::string>(answer);
        EXPECT_FALSE(sender->shown.empty());
        return sender->shown.back();
    }

    std::filesystem::path own;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    std::unique_ptr<NotificationPlugin> plugin;
};

TEST_F(NotificationPluginTest, PermissionIsAlwaysGranted) {
    EXPECT_EQ(plugin->is_permission_granted(), true);
    EXPECT_EQ(plugin->request_permission(), "granted");
}

TEST_F(NotificationPluginTest, ToastFromOptions) {
    const Toast& bare = notify("{}");
    EXPECT_EQ(bare.title, "Tessellarium");
    EXPECT_FALSE(bare.body);
    EXPECT_EQ(bare.application_id, "app.tessellarium");

    const Toast& reminder = notify(
        R"({"title": "Standup", "body": "in 5 minutes", "schedule": {"at": {"date": "2099-01-01T09:00:00Z"}}})");
    EXPECT_EQ(reminder.title, "Standup");
    EXPECT_EQ(reminder.body, "in 5 minutes");
    EXPECT_EQ(sender->shown.size(), 2u);  // shown at once despite the schedule

    // Only the exact word default is rewritten; other names pass unchanged.
    EXPECT_EQ(notify(R"({"sound": "default"})").sound, "Default");
    EXPECT_EQ(notify(R"({"sound": "Default"})").sound, "Default");
    EXPECT_EQ(notify(R"({"sound": "Alarm3"})").sound, "Alarm3");
}

TEST_F(NotificationPluginTest, IconOnlyFromOurOwnFiles) {
    std::string ours = (own / "icons" / "bell.png").string();
    std::string foreign =
        (std::filesystem::temp_directory_path() / "tessellarium-foreign.png").string();
    struct Case {
        std::string icon;
        bool used;
    };
    const Case cases[] = {
        {ours, true},
        {"file://" + ours, true},
        {(own / "icons" / ".." / "icons" / "bell.png").string(), true},
        {(own / "icons" / ".." / ".." / "tessellarium-foreign.png").string(), false},
        {foreign, false},
        {(own / "icons" / "missing.png").string(), false},
        {(own / "icons").string(), false},
        {"icons/bell.png", false},
        {"https://example.com/bell.png", false},
        {"file://remote-host" + ours, false},
        {"file://" + (own / "icons" / "bell%2epng").string(), false},
    };
    for (const Case& entry : cases) {
        nlohmann::json options = {{"icon", entry.icon}};
        // A refused icon is no error: notify still succeeds and shows a toast without it.
        ASSERT_EQ(plugin->notify({{"options", options}}).index(), 0u);
        EXPECT_EQ(sender->shown.back().icon.has_value(), entry.used) << entry.icon;
    }
}

TEST_F(NotificationPluginTest, BadArgumentsShowNothing) {
    // In turn these lack options, hold an id out of range, and hold an attachment without url;
    // each must fail before show is reached.
    for (const char* arguments : {R"({})", R"({"options": {"id": 4294967295}})",
                                  R"({"options": {"attachments": [{"id": "a"}]}})"}) {
        auto answer = plugin->notify(nlohmann::json::parse(arguments));
        ASSERT_EQ(answer.index(), 1u) << arguments;
        EXPECT_TRUE(std::get<std::string>(answer).starts_with(
            "invalid args `options` for command `notify`"));
    }
    EXPECT_TRUE(sender->shown.empty());
}

// Looking for the filled-in line as well shows that true was put in, and not just that the marker
// went away.
TEST(NotificationScript, PlaceholderIsFilled) {
    std::string script = NotificationPlugin::init_script();
    EXPECT_EQ(script.find("__TEMPLATE_windows__"), std::string::npos);
    EXPECT_NE(script.find("const permissionIsAlwaysGranted = true;"), std::string::npos);
    EXPECT_NE(script.find("plugin:notification|"), std::string::npos);
}

}  // namespace
}  // namespace tessellarium::notification
