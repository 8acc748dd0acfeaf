// The transitions of the own-storage accounts: the pending account a setup tests, the pinned
// account this device uses, what a storage answer says about a secret, and the status reply.
// Each function works on a state that the caller has entered (locked) and never waits on a
// prompt or the network.
#pragma once

#include "framework/result.h"
#include "own_storage/records.h"
#include "own_storage/request_builder.h"
#include "own_storage/sender.h"
#include "own_storage/state.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace tessellarium::own_storage {

inline constexpr std::chrono::seconds pending_lifetime{600};
inline constexpr std::uint64_t prompt_pause_ms = 20000;

// The typed secret as it is kept: S3 trimmed and 1..256 bytes of "!".."~"; a WebDAV password as
// typed, 1..1,024 bytes without control characters. "bad-secret" otherwise.
Result<std::string> check_storage_secret(std::string_view typed, bool s3);

bool pause_active(const State& state, std::uint64_t now_ms);
// Sets the pause after a dismissed prompt and records it (a failed write is ignored).
void pause_prompts(StorageStateStore::Entered& entered, std::uint64_t now_ms);

// Drops a pending account 600 s after it was made; true when one that counts remains.
bool pending_counts(State& state, std::chrono::steady_clock::time_point now);

// Whether a begin for this pin only changes the address style of a counting pending account.
bool is_style_change(State& state, const Pin& pin, std::chrono::steady_clock::time_point now);

// Begin after the prompt: a typed secret makes a new pending account.
Status begin_with_secret(State& state, const Pin& pin, std::string_view typed,
                         std::chrono::steady_clock::time_point now);
// Begin after the other-address-style confirmation: the pending secret moves to the new pin.
Status begin_with_style_change(State& state, const Pin& pin,
                               std::chrono::steady_clock::time_point now);

// Adopt and ask-again after the prompt: install the typed secret (unchecked) on the pinned slot.
Status adopt_with_secret(State& state, const Pin& pin, std::string_view typed);
Status replace_secret(State& state, const Pin& expected_pin, std::string_view typed);

// What the secret check of adopt and ask-again sends.
struct SecretCheck {
    StorageHttpRequest request;
    Pin place;
    std::string secret;
    std::uint64_t generation = 0;
    StorageOpIndex index;
    ~SecretCheck() { wipe(secret); }
};
Result<SecretCheck> prepare_secret_check(State& state);

// Records a storage answer for the secret of the slot, when the generation still matches.
void record_secret_outcome(StorageStateStore::Entered& entered, std::uint64_t generation,
                           Slot which, SecretOutcome outcome);

// "device" or "memory".
Result<std::string> commit_pending(StorageStateStore::Entered& entered,
                                   std::chrono::steady_clock::time_point now);
void cancel_pending(State& state);
Status remove_account(StorageStateStore::Entered& entered);

std::string secret_place(const State& state);
nlohmann::ordered_json storage_status(State& state, std::chrono::steady_clock::time_point now);

// What own_storage_request sends, prepared under the lock.
struct PreparedCall {
    StorageHttpRequest request;
    Pin place;
    std::string secret;
    std::uint64_t generation = 0;
    Slot which = Slot::pinned;
    ~PreparedCall() { wipe(secret); }
};
Result<PreparedCall> prepare_storage_call(StorageStateStore::Entered& entered, const Call& call,
                                          const StorageOp& op);

}  // namespace tessellarium::own_storage
