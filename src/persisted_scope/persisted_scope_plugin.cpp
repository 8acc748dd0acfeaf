/*
 * Connects the FsScope to its file on disk. initialize reads and parses the file, hands the
 * patterns to the scope and only then adds a listener, so the restore cannot trigger a save
 * through it. The listener reads both pattern lists back from the scope and rewrites the whole
 * file.
 */
#include "persisted_scope/persisted_scope_plugin.h"

#include <fstream>
#include <sstream>

#include "folder_scope/persisted_scope_file.h"
#include "framework/app_handle.h"
#include "fs_plugin/file_scope.h"

namespace tessellarium::persisted_scope {

namespace {

class PersistedScopePlugin final : public Plugin {
public:
    std::string_view name() const override { return "persisted-scope"; }

    Status initialize(AppHandle& app) override {
        auto scope = app.managed().get<fs_plugin::FsScope>();
        // Without a scope or a roaming folder there is nothing to keep, and start-up goes on.
        if (!scope || app.directories().roaming.empty())
            return ok();
        std::filesystem::path file = app.directories().roaming / ".persisted-scope";
        {
            std::lock_guard lock(folder_scope::persisted_scope_file_lock());
            std::ifstream stream(file, std::ios::binary);
            if (stream) {
                std::stringstream buffer;
                buffer << stream.rdbuf();
                // Text that does not parse leaves the scope as it was, just as a missing file
                // does.
                if (auto saved = folder_scope::parse_persisted_scope(buffer.str()))
                    scope->restore(std::move(saved->allowed), std::move(saved->forbidden));
            }
        }
        // A strong pointer here would let the scope's own listener keep the scope alive.
        std::weak_ptr<fs_plugin::FsScope> weak = scope;
        scope->listen([weak, file](const std::filesystem::path&) {
            auto current = weak.lock();
            if (!current)
                return;
            // The patterns are read under the lock too, so of two saves the later one writes the
            // newer state.
            std::lock_guard lock(folder_scope::persisted_scope_file_lock());
            std::error_code error;
            std::filesystem::create_directories(file.parent_path(), error);
            folder_scope::PersistedScope saved{current->allowed_patterns(),
                                               current->forbidden_patterns()};
            folder_scope::write_persisted_scope(file,
                                                folder_scope::serialize_persisted_scope(saved));
        });
        return ok();
    }

    bool handle(AppHandle&, std::string_view, Invoke&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_persisted_scope_plugin() {
    return std::make_unique<PersistedScopePlugin>();
}

}  // namespace tessellarium::persisted_scope
