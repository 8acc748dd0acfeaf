#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/plugin.h"

namespace tessellarium {

// A plugin whose commands are found by exact name in one table; each body answers its call.
class CommandPlugin : public Plugin {
public:
    using Body = std::function<void(AppHandle& app, Invoke& invoke)>;

    explicit CommandPlugin(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    bool handle(AppHandle& app, std::string_view command, Invoke& invoke) override {
        auto found = commands_.find(command);
        if (found == commands_.end())
            return false;
        found->second(app, invoke);
        return true;
    }

protected:
    void command(std::string name, Body body) {
        commands_.emplace(std::move(name), std::move(body));
    }

private:
    std::string name_;
    std::map<std::string, Body, std::less<>> commands_;
};

}  // namespace tessellarium
