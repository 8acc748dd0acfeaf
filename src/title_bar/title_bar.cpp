/*
 * Handles the title bar commands and keeps the caption's shade in one process-wide atomic.
 * Arguments are all read before anything changes, so a rejected call leaves shade and window as
 * they were. The shade is then stored even if no painter is installed or the window is not found,
 * and the call still resolves.
 */
#include "title_bar/title_bar.h"

#include "framework/arguments.h"

namespace tessellarium {

std::atomic<CaptionShade>& caption_shade() {
    static std::atomic<CaptionShade> shade{CaptionShade::unset};
    return shade;
}

CaptionShade shade_of(const RgbTriple& caption) {
    // The weights add up to 1000, so channels up to 255 give at most 255,000. Grey 128 gives
    // exactly 128,000 and counts as light.
    std::uint32_t brightness = 299u * caption[0] + 587u * caption[1] + 114u * caption[2];
    return brightness < 128000u ? CaptionShade::dark : CaptionShade::light;
}

void set_title_bar_colors(AppHandle& app, Invoke& invoke) {
    auto caption = read_argument<RgbTriple>(invoke, "caption");
    if (!caption)
        return (void)invoke.resolver.reject(caption.error());
    auto text = read_argument<RgbTriple>(invoke, "text");
    if (!text)
        return (void)invoke.resolver.reject(text.error());
    auto dark = read_optional_argument<bool>(invoke, "dark");
    if (!dark)
        return (void)invoke.resolver.reject(dark.error());
    caption_shade().store(shade_of(*caption));
    auto painter = app.managed().get<TitleBarPainter>();
    auto window = app.window(invoke.window_label);
    if (painter && window)
        painter->paint(*window, *caption, *text, *dark);
    invoke.resolver.resolve(nullptr);
}

void set_privacy_screen(AppHandle&, Invoke& invoke) {
    auto enabled = read_argument<bool>(invoke, "enabled");
    if (!enabled)
        return (void)invoke.resolver.reject(enabled.error());
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium
