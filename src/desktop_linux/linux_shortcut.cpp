#include <keybinder.h>

#include <set>

#include "desktop_linux/linux_desktop.h"

namespace tessellarium {

namespace {

// X11 key grabs through keybinder. A grab another client already holds fails, which the slot
// answers as "taken".
class KeybinderRegistrar final : public ShortcutRegistrar {
public:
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
            +[](const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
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
