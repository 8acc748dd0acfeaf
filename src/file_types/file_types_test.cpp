/*
 * Checks how a handler is classified as "ours", "other" or "none", and the exact JSON sent for a
 * status. No system default is queried: handlers and executable paths are plain values in a table.
 */
#include "file_types/file_types.h"

#include <gtest/gtest.h>

namespace tessellarium {
namespace {

TEST(AssocStatus, OwnerFromTheHandlersFileName) {
    using Handler = DefaultApps::Handler;
    struct Case {
        std::optional<Handler> handler;
        std::optional<std::string> own;
        const char* owner;
        std::optional<std::string> other_name;
    };
    // The rows cover a missing handler, an empty executable, a bare name, a different folder and
    // letter case, and an unknown own path. In that last row even a handler named "tessellarium"
    // is "other", since there is nothing to compare it with.
    for (auto [handler, own, owner, other_name] : std::initializer_list<Case>{
             {std::nullopt, "/usr/bin/tessellarium", "none", std::nullopt},
             {Handler{"", "Empty"}, "/usr/bin/tessellarium", "none", std::nullopt},
             {Handler{"tessellarium", std::nullopt}, "/usr/bin/tessellarium", "ours", std::nullopt},
             {Handler{"/opt/other/Tessellarium", "T"}, "/usr/bin/tessellarium", "ours",
              std::nullopt},
             {Handler{"gedit", "Text Editor"}, "/usr/bin/tessellarium", "other", "Text Editor"},
             {Handler{"gedit", std::nullopt}, "/usr/bin/tessellarium", "other", std::nullopt},
             {Handler{"tessellarium", "T"}, std::nullopt, "other", "T"},
         }) {
        auto status = assoc_status_of(handler, own);
        EXPECT_EQ(status.owner, owner);
        EXPECT_EQ(status.other_name, other_name);
    }
    EXPECT_EQ(assoc_status_json({"other", "Text Editor"}),
              (nlohmann::json{{"platform", "linux"},
                              {"settable", true},
                              {"owner", "other"},
                              {"other_name", "Text Editor"},
                              {"finder_only", false}}));
    // The missing name must appear as null.
    EXPECT_EQ(assoc_status_json({"none", std::nullopt})["other_name"], nullptr);
}

}  // namespace
}  // namespace tessellarium
