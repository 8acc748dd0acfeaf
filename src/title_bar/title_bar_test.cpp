/*
 * Runs the title bar commands against a fake app whose painter records instead of drawing. `call`
 * turns a command's reply into one string, so a test compares success with "null" and searches a
 * failure for its error text. The shade is shared by the whole process, so the command test resets
 * it first, and its later checks build on the shade and the paint count that the earlier calls
 * left.
 */
#include "title_bar/title_bar.h"

#include <gtest/gtest.h>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

std::string call(AppHandle& app, const char* command, nlohmann::json payload,
                 void (*body)(AppHandle&, Invoke&)) {
    Invoke invoke;
    invoke.command = command;
    invoke.window_label = "main";
    invoke.payload = std::move(payload);
    std::string outcome;
    // The callback holds `outcome` by reference, which works because both commands answer before
    // `body` returns. One that answered later would write to a dead local.
    invoke.resolver = Resolver(command, [&](Reply reply) {
        outcome = reply.kind == Reply::Kind::error ? reply.error : reply.value.dump();
    });
    body(app, invoke);
    return outcome;
}

class RecordingPainter : public TitleBarPainter {
public:
    void paint(Window&, const RgbTriple& caption, const RgbTriple&,
               std::optional<bool> dark) override {
        calls.push_back({caption, dark});
    }
    std::vector<std::pair<RgbTriple, std::optional<bool>>> calls;
};

TEST(TitleBar, ShadeByBrightness) {
    struct Case {
        RgbTriple caption;
        CaptionShade shade;
    };
    // One step of red decides the first two cases: 128, 128, 128 gives 128,000 and is light, while
    // 127, 128, 128 gives 299 less, 127,701, and is dark.
    for (auto [caption, shade] : std::initializer_list<Case>{
             {{128, 128, 128}, CaptionShade::light},
             {{127, 128, 128}, CaptionShade::dark},
             {{0, 0, 0}, CaptionShade::dark},
             {{255, 255, 255}, CaptionShade::light},
         }) {
        EXPECT_EQ(shade_of(caption), shade);
    }
}

TEST(TitleBar, CommandsReadTheirArgumentsFirst) {
    testing::FakeApp app;
    app.add_window("main");
    auto painter = std::make_shared<RecordingPainter>();
    // Handed over as the interface type, since that is the type the command asks for.
    app.managed().manage(std::static_pointer_cast<TitleBarPainter>(painter));
    caption_shade().store(CaptionShade::unset);

    EXPECT_EQ(call(app, "set_title_bar_colors", {{"caption", {0, 0, 0}}, {"text", {255, 255, 255}}},
                   set_title_bar_colors),
              "null");
    EXPECT_EQ(caption_shade().load(), CaptionShade::dark);
    EXPECT_EQ(call(app, "set_title_bar_colors",
                   {{"caption", {250, 250, 250}}, {"text", {0, 0, 0}}, {"dark", false}},
                   set_title_bar_colors),
              "null");
    ASSERT_EQ(painter->calls.size(), 2u);
    EXPECT_EQ(painter->calls[0].second, std::nullopt);
    EXPECT_EQ(painter->calls[1].second, false);

    // The payloads fail on a channel over 255, a fraction, a missing channel and a missing "text".
    // The last has a valid black caption, so the shade would turn dark if it were stored before
    // "text" is read.
    for (auto payload : {nlohmann::json{{"caption", {256, 0, 0}}, {"text", {0, 0, 0}}},
                         nlohmann::json{{"caption", {1.5, 0, 0}}, {"text", {0, 0, 0}}},
                         nlohmann::json{{"caption", {0, 0}}, {"text", {0, 0, 0}}},
                         nlohmann::json{{"caption", {0, 0, 0}}}}) {
        auto error = call(app, "set_title_bar_colors", payload, set_title_bar_colors);
        EXPECT_NE(error.find("invalid args"), std::string::npos) << error;
        EXPECT_EQ(caption_shade().load(), CaptionShade::light);
    }
    EXPECT_EQ(painter->calls.size(), 2u);

    EXPECT_EQ(call(app, "set_privacy_screen", {{"enabled", true}}, set_privacy_screen), "null");
    EXPECT_NE(call(app, "set_privacy_screen", {{"enabled", "on"}}, set_privacy_screen)
                  .find("invalid args `enabled` for command `set_privacy_screen`"),
              std::string::npos);
}

}  // namespace
}  // namespace tessellarium
