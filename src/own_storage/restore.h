// Restore sessions: reading a workspace back from a storage this device is not connected to.
// A session holds the place and its secret in memory only, for at most two hours and never idle
// for thirty minutes; reads name it by a random id and can only get objects and list accounts.
#pragma once

#include "framework/result.h"
#include "own_storage/request_builder.h"
#include "own_storage/sender.h"
#include "own_storage/state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tessellarium::own_storage {

enum class RestoreOpKind { top, lists, get };

struct RestoreCall {
    std::string session;
    RestoreOpKind kind = RestoreOpKind::top;
    std::optional<std::string> continuation;
    std::string account;
    std::optional<std::string> uuid;
    std::optional<ObjectCall> object;
};

// The checks made before the call is read ("wrong-kind"), then the reading ("bad-request").
Result<RestoreCall> read_restore_call(const nlohmann::json& arguments);

// Makes the session after the prompt; answers whether a watch task must be started.
Result<bool> open_restore_session(State& state, const Pin& place, std::string_view typed,
                                  const std::string& id, const Instant& now);
void end_restore_session(State& state);

struct PreparedRestoreRead {
    StorageHttpRequest request;
    Pin place;
    std::string secret;
    std::uint64_t generation = 0;
    bool top = false;
    StorageOpIndex index = StorageOpIndex::get;
    ~PreparedRestoreRead() { wipe(secret); }
};
Result<PreparedRestoreRead> prepare_restore_read(State& state, const RestoreCall& call,
                                                 const Instant& now);

// Records the answer and, for a successful account listing, turns the body into the page.
Result<StorageReplyRecord> finish_restore_read(State& state, std::uint64_t generation, bool top,
                                               Result<StorageReplyRecord> sent, const Pin& place);

struct AccountListing {
    std::vector<std::string> accounts;
    std::optional<std::string> token;
};
std::optional<AccountListing> parse_s3_account_listing(std::string_view body);
std::optional<AccountListing> parse_webdav_account_listing(std::string_view body,
                                                           std::string_view folder);

bool constant_time_equal(std::string_view a, std::string_view b);

// One round of the watch: whether the task ends, and whether to ask "go on" now.
struct WatchRound {
    bool ended = false;
    bool ask = false;
    std::uint64_t seconds_left = 0;
    std::uint64_t generation = 0;
};
inline constexpr std::uint64_t ask_when_left_seconds = 300;
WatchRound restore_watch_round(State& state, const Instant& now);

enum class GoOnAnswer { go_on, dismissed, other };
// Applies the answer to the session it was asked for; true when the state file must be written.
bool apply_go_on_answer(State& state, std::uint64_t generation, GoOnAnswer answer,
                        const Instant& now);

}  // namespace tessellarium::own_storage
