#include <keybinder.h>

#include <cstdlib>
#include <set>

#include "desktop_linux/linux_desktop.h"

// Xlib's macros come after every header of ours.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tessellarium {

namespace {

// The grab's own focus changes (the focused window loses the keyboard while the keys are down
// and the server hands it back on release) would reach a window opened during the press and
// count as a focus loss. So the press acts once every key is up again, checked every 20 ms for
// at most a second.
struct DeferredPress {
    std::function<void()> on_press;
    int polls = 0;
};

bool any_key_down() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    char keys[32];
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), keys);
    for (char byte : keys) {
        if (byte != 0)
            return true;
    }
    return false;
}

void act_when_released(const std::function<void()>& on_press) {
    auto* press = new DeferredPress{on_press};
    g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
            auto* press = static_cast<DeferredPress*>(data);
            if (any_key_down() && ++press->polls < 50)
                return G_SOURCE_CONTINUE;
            press->on_press();
            delete press;
            return G_SOURCE_REMOVE;
        },
        press);
}

// X11 key grabs through keybinder. A grab another client already holds fails, which the slot
// answers as "taken".
class KeybinderRegistrar final : public ShortcutRegistrar {
public:
    bool available() const override {
        GdkDisplay* display = gdk_display_get_default();
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return key_grabs_reach_every_program(display && GDK_IS_X11_DISPLAY(display),
                                             wayland && *wayland);
    }

    bool grab(const Accelerator& accelerator, std::function<void()> on_press) override {
        if (!initialized_) {
            keybinder_init();
            initialized_ = true;
        }
        std::string spelling = keybinder_spelling(accelerator);
        release_spelling(spelling);
        auto* handler = new std::function<void()>(std::move(on_press));
        gboolean grabbed = keybinder_bind_full(
            spelling.c_str(),
            +[](const char*, void* data) {
                act_when_released(*static_cast<std::function<void()>*>(data));
            },
            handler, +[](void* data) { delete static_cast<std::function<void()>*>(data); });
        if (!grabbed) {
            delete handler;
            return false;
        }
        grabbed_.insert(spelling);
        return true;
    }

    void release(const Accelerator& accelerator) override {
        release_spelling(keybinder_spelling(accelerator));
    }

private:
    void release_spelling(const std::string& spelling) {
        if (grabbed_.erase(spelling))
            keybinder_unbind_all(spelling.c_str());
    }

    bool initialized_ = false;
    std::set<std::string> grabbed_;
};

}  // namespace

std::shared_ptr<ShortcutRegistrar> make_linux_shortcut_registrar() {
    return std::make_shared<KeybinderRegistrar>();
}

}  // namespace tessellarium
