#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "framework/app_handle.h"
#include "framework/json_reader.h"

namespace tessellarium {

enum class CaptionShade : std::uint8_t { unset, light, dark };

// Written by `set_title_bar_colors`, read by native windows the host draws itself.
std::atomic<CaptionShade>& caption_shade();

// Dark below a brightness of 128,000 (299 R + 587 G + 114 B).
CaptionShade shade_of(const RgbTriple& caption);

// Paints a window's title bar; the GTK layer installs it.
class TitleBarPainter {
public:
    virtual ~TitleBarPainter() = default;
    virtual void paint(Window& window, const RgbTriple& caption, const RgbTriple& text,
                       std::optional<bool> dark) = 0;
};

void set_title_bar_colors(AppHandle& app, Invoke& invoke);
void set_privacy_screen(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium
