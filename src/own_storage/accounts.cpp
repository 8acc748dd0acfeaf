/*
 * Moves a storage account and its secret through their states: typed, tried against the server,
 * then kept or rolled back. A new account either waits in state.pending until it is tested and
 * committed, or is adopted at once as state.pinned, with the old one held in state.previous until
 * the secret is accepted. use_counter numbers the secrets, and a result counts only if its number
 * still matches. Requests are prepared here from copies of pin and secret, and their outcome comes
 * back through record_secret_outcome.
 */
#include "own_storage/accounts.h"

#include "own_storage/storage_address.h"

#include <algorithm>

namespace tessellarium::own_storage {

namespace {

// The styles must differ, so an identical pin is not a style change.
bool s3_same_but_style(const Pin& a, const Pin& b) {
    if (!a.is_s3() || !b.is_s3()) {
        return false;
    }
    const auto& x = a.s3();
    const auto& y = b.s3();
    return a.account == b.account && a.host == b.host && a.port == b.port && x.bucket == y.bucket &&
           x.region == y.region && x.key_id == y.key_id && x.style != y.style;
}

// Describes a pin for display and leaves the secret out. The port is written as null when the pin
// has none, so the key is present either way.
nlohmann::ordered_json summary(const Pin& pin) {
    nlohmann::ordered_json out;
    out["kind"] = pin.is_s3() ? "s3" : "webdav";
    out["account"] = pin.account;
    out["host"] = pin.host;
    out["port"] = pin.port ? nlohmann::ordered_json(*pin.port) : nlohmann::ordered_json(nullptr);
    if (pin.is_s3()) {
        out["bucket"] = pin.s3().bucket;
        out["region"] = pin.s3().region;
        out["style"] = pin.s3().style;
        out["keyId"] = pin.s3().key_id;
    } else {
        out["folder"] = pin.webdav().folder;
        out["user"] = pin.webdav().user;
    }
    return out;
}

}  // namespace

Result<std::string> check_storage_secret(std::string_view typed, bool s3) {
    if (s3) {
        // Trimmed of Unicode white space at the ends; what stays must be visible ASCII anyway.
        auto scalars = decode_utf8(typed);
        if (!scalars) {
            return fail("bad-secret");
        }
        // Trimming works on decoded characters, not bytes, because white space such as U+00A0
        // takes two bytes in UTF-8.
        std::size_t first = 0;
        std::size_t last = scalars->size();
        while (first < last && is_unicode_white_space((*scalars)[first])) {
            ++first;
        }
        while (last > first && is_unicode_white_space((*scalars)[last - 1])) {
            --last;
        }
        std::string secret;
        for (std::size_t index = first; index < last; ++index) {
            char32_t c = (*scalars)[index];
            // The range '!' to '~' leaves out the space, so a gap inside the secret is refused. It
            // also makes the narrowing to char below lossless.
            if (c < '!' || c > '~') {
                return fail("bad-secret");
            }
            secret += static_cast<char>(c);
        }
        if (secret.empty() || secret.size() > 256) {
            return fail("bad-secret");
        }
        return secret;
    }
    // A WebDAV password is not trimmed, since spaces at its ends may belong to it. The limit of
    // 1024 counts bytes, and control characters, including 0x7F to 0x9F, are refused.
    auto scalars = decode_utf8(typed);
    if (!scalars || typed.empty() || typed.size() > 1024 ||
        std::any_of(scalars->begin(), scalars->end(),
                    [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); })) {
        return fail("bad-secret");
    }
    return std::string(typed);
}

// The first comparison keeps the unsigned subtraction from wrapping. The second ignores an end
// further ahead than one full pause, so a clock that was set back cannot prolong the pause.
bool pause_active(const State& state, std::uint64_t now_ms) {
    return state.pause_until && now_ms < *state.pause_until &&
           *state.pause_until - now_ms <= prompt_pause_ms;
}

void pause_prompts(StorageStateStore::Entered& entered, std::uint64_t now_ms) {
    // The pause holds in memory even when the save below fails.
    entered->pause_until = now_ms + prompt_pause_ms;
    (void)entered.save();
}

// Also clears a pending account that is too old, so callers must not use state.pending after a
// false result. An age of exactly pending_lifetime is already too old.
bool pending_counts(State& state, std::chrono::steady_clock::time_point now) {
    if (!state.pending) {
        return false;
    }
    // An instant that cannot be compared with now (it lies ahead) counts as fresh.
    if (now >= state.pending->created && now - state.pending->created >= pending_lifetime) {
        state.pending.reset();
        return false;
    }
    return true;
}

// pending_counts must come first: it makes sure that the pending account read after it exists.
bool is_style_change(State& state, const Pin& pin, std::chrono::steady_clock::time_point now) {
    return pending_counts(state, now) && !state.pending->held_secret.refused &&
           s3_same_but_style(state.pending->pin, pin);
}

Status begin_with_secret(State& state, const Pin& pin, std::string_view typed,
                         std::chrono::steady_clock::time_point now) {
    // The secret is checked before the state changes, so a bad one leaves an earlier pending
    // account in place.
    auto secret = check_storage_secret(typed, pin.is_s3());
    if (!secret) {
        return secret.failure();
    }
    state.use_counter += 1;
    state.pending = PendingAccount{pin, HeldSecret(*secret, state.use_counter), now, false};
    // Wiped only after HeldSecret has been built from it.
    wipe(*secret);
    return ok();
}

Status begin_with_style_change(State& state, const Pin& pin,
                               std::chrono::steady_clock::time_point now) {
    state.use_counter += 1;
    if (!is_style_change(state, pin, now)) {
        return fail("no-pin");
    }
    state.pending->pin = pin;
    // The secret stays, but its number changes. If it was 7 and is now 8, a late result for the
    // old style arrives with 7 and is ignored, so the new style must pass its own test.
    state.pending->held_secret.generation = state.use_counter;
    state.pending->tested = false;
    state.pending->created = now;
    return ok();
}

Status adopt_with_secret(State& state, const Pin& pin, std::string_view typed) {
    auto secret = check_storage_secret(typed, pin.is_s3());
    if (!secret) {
        return secret.failure();
    }
    state.use_counter += 1;
    std::optional<PinnedAccount> taken = std::move(state.pinned);
    // A moved-from optional still counts as filled, so it is emptied explicitly.
    state.pinned.reset();
    // Only an account that was kept on disk is worth returning to, and the first one wins. With A
    // stored, adopting B and then C before any check leaves A in previous.
    if (!state.previous && taken && taken->keep_on_disk) {
        state.previous = std::move(taken);
    }
    PinnedAccount adopted;
    adopted.pin = pin;
    adopted.held_secret = HeldSecret(*secret, state.use_counter);
    adopted.held_secret->unchecked = true;
    // The new account has no sealed copy yet, so prepare_storage_call must not look for one.
    adopted.unseal_tried = true;
    state.pinned = std::move(adopted);
    wipe(*secret);
    return ok();
}

Status replace_secret(State& state, const Pin& expected_pin, std::string_view typed) {
    // The caller names the pin it means, so a secret typed for one account cannot land on another
    // that was pinned meanwhile.
    if (!state.pinned || !(state.pinned->pin == expected_pin)) {
        return fail("no-pin");
    }
    auto secret = check_storage_secret(typed, expected_pin.is_s3());
    if (!secret) {
        return secret.failure();
    }
    state.use_counter += 1;
    auto& pinned = *state.pinned;
    // Keeps the oldest secret across repeated attempts: with A in use, typing B and then C leaves
    // A as the one to return to.
    if (pinned.held_secret && !pinned.prior_secret) {
        pinned.prior_secret = std::move(pinned.held_secret);
    }
    pinned.held_secret = HeldSecret(*secret, state.use_counter);
    pinned.held_secret->unchecked = true;
    pinned.unseal_tried = true;
    wipe(*secret);
    return ok();
}

Result<SecretCheck> prepare_secret_check(State& state) {
    if (!state.pinned) {
        return fail("no-pin");
    }
    // Only a secret already in memory is checked; a sealed one is not opened here.
    if (!state.pinned->held_secret) {
        return fail("no-secret");
    }
    const Pin& pin = state.pinned->pin;
    // The check uses a small request: a listing of at most one key for S3, or a folder listing of
    // depth 0 for WebDAV.
    StorageOp op{};
    if (pin.is_s3()) {
        op.index = StorageOpIndex::list;
        op.max_keys = 1;
    } else {
        op.index = StorageOpIndex::folder_listing;
        op.depth = 0;
    }
    auto request = build_storage_request(pin, op);
    if (!request) {
        return request.failure();
    }
    SecretCheck check;
    check.request = *request;
    check.place = pin;
    check.secret = state.pinned->held_secret->secret;
    check.generation = state.pinned->held_secret->generation;
    check.index = op.index;
    return check;
}

void record_secret_outcome(StorageStateStore::Entered& entered, std::uint64_t generation,
                           Slot which, SecretOutcome outcome) {
    State& state = entered.state();
    if (which == Slot::pending) {
        // A result for a secret that has since been replaced is dropped, or it would mark the new
        // one as tested or refused.
        if (!state.pending || state.pending->held_secret.generation != generation) {
            return;
        }
        if (outcome == SecretOutcome::accepted) {
            state.pending->tested = true;
        } else if (outcome == SecretOutcome::rejected) {
            state.pending->held_secret.refused = true;
        }
        return;
    }
    if (!state.pinned || !state.pinned->held_secret ||
        state.pinned->held_secret->generation != generation ||
        outcome == SecretOutcome::undetermined) {
        return;
    }
    PinnedAccount& pinned = *state.pinned;
    HeldSecret& held = *pinned.held_secret;
    // This secret was accepted before, so there is nothing to roll back to and it is marked
    // refused. If it came from the device, stopped is saved as well, and prepare_storage_call
    // copies that onto the secret when it is unsealed later.
    if (outcome == SecretOutcome::rejected && !held.unchecked) {
        held.refused = true;
        if (held.from_device) {
            pinned.stopped = true;
            (void)entered.save();
        }
        return;
    }
    // A new secret that fails is undone by the nearest fallback: the secret it replaced, else the
    // sealed copy, else the previous account. With no previous account, nothing stays pinned.
    if (outcome == SecretOutcome::rejected) {
        if (pinned.prior_secret) {
            pinned.held_secret = std::move(pinned.prior_secret);
            pinned.prior_secret.reset();
        } else if (pinned.keep_on_disk) {
            pinned.held_secret.reset();
            // Lets the next prepare_storage_call open the sealed copy again.
            pinned.unseal_tried = false;
        } else {
            state.pinned = std::move(state.previous);
            state.previous.reset();
        }
        return;
    }
    if (!held.unchecked) {
        return;
    }
    held.unchecked = false;
    auto sealed = seal_storage_secret(entered.environment(), pinned.pin, held.secret);
    // When sealing fails the account is still kept, but its secret lives in memory only.
    pinned.sealed = sealed ? std::optional<Sealed>(*sealed) : std::nullopt;
    held.from_device = sealed.has_value();
    pinned.keep_on_disk = true;
    pinned.stopped = false;
    pinned.prior_secret.reset();
    state.previous.reset();
    state.last.reset();
    // A failed save takes back the marks that say the account is stored. The accepted secret stays
    // usable in memory.
    if (!entered.save()) {
        pinned.keep_on_disk = false;
        pinned.sealed.reset();
        held.from_device = false;
    }
}

Result<std::string> commit_pending(StorageStateStore::Entered& entered,
                                   std::chrono::steady_clock::time_point now) {
    State& state = entered.state();
    if (!pending_counts(state, now)) {
        return fail("no-pin");
    }
    if (state.pending->held_secret.refused) {
        return fail("no-secret");
    }
    if (!state.pending->tested) {
        return fail("untested");
    }
    // The pending account is taken out before sealing and saving, and a failure in either does not
    // bring it back. The secret then remains in the pinned account, in memory.
    PendingAccount pending = std::move(*state.pending);
    state.pending.reset();
    auto sealed =
        seal_storage_secret(entered.environment(), pending.pin, pending.held_secret.secret);
    PinnedAccount pinned;
    pinned.pin = pending.pin;
    pinned.sealed = sealed ? std::optional<Sealed>(*sealed) : std::nullopt;
    pinned.held_secret = pending.held_secret;
    pinned.held_secret->from_device = sealed.has_value();
    pinned.held_secret->unchecked = false;
    pinned.keep_on_disk = true;
    pinned.unseal_tried = true;
    state.pinned = std::move(pinned);
    state.previous.reset();
    state.last.reset();
    if (!entered.save()) {
        state.pinned->keep_on_disk = false;
        state.pinned->sealed.reset();
        state.pinned->held_secret->from_device = false;
        return std::string("memory");
    }
    // Tells the caller where the secret now lives: "device" only if it was both sealed and saved.
    return std::string(sealed ? "device" : "memory");
}

void cancel_pending(State& state) {
    state.pending.reset();
}

Status remove_account(StorageStateStore::Entered& entered) {
    State& state = entered.state();
    const auto& file = entered.environment().file;
    std::error_code ignored;
    if (file) {
        // A failure to delete this copy does not stop the removal.
        std::filesystem::remove(unreadable_path(*file), ignored);
    }
    state.restore_session.reset();
    state.expired_session.reset();
    state.pending.reset();
    state.previous.reset();
    if (state.pinned) {
        // Must be filled before pinned is cleared. It keeps the kind, host and port, but neither
        // the account nor the secret.
        state.last = Last{state.pinned->pin.is_s3() ? "s3" : "webdav", state.pinned->pin.host,
                          state.pinned->pin.port};
        state.pinned.reset();
    }
    // If the emptied state cannot be written, the whole file is deleted so that the old account
    // does not stay on disk. A file that is already gone counts as removed.
    if (entered.save()) {
        return ok();
    }
    if (!file) {
        return fail("io");
    }
    std::error_code error;
    std::filesystem::remove(*file, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail("io");
    }
    return ok();
}

std::string secret_place(const State& state) {
    if (!state.pinned) {
        return "none";
    }
    const PinnedAccount& pinned = *state.pinned;
    // A secret in memory decides before the sealed copy is looked at, and refused outranks
    // unchecked.
    if (pinned.held_secret) {
        if (pinned.held_secret->refused)
            return "refused";
        if (pinned.held_secret->unchecked)
            return "unchecked";
        return pinned.held_secret->from_device ? "device" : "memory";
    }
    if (!pinned.sealed)
        return "none";
    if (pinned.stopped)
        return "refused";
    // A sealed copy not yet opened counts as "device". Once an attempt has left no secret in
    // memory, the answer is "none".
    return pinned.unseal_tried ? "none" : "device";
}

nlohmann::ordered_json storage_status(State& state, std::chrono::steady_clock::time_point now) {
    nlohmann::ordered_json out;
    out["pinned"] = state.pinned ? summary(state.pinned->pin) : nlohmann::ordered_json(nullptr);
    out["secret"] = secret_place(state);
    // The status only looks: a stale pending account is left for the commands that act.
    bool counts = state.pending &&
                  (now < state.pending->created || now - state.pending->created < pending_lifetime);
    out["pending"] = counts ? summary(state.pending->pin) : nlohmann::ordered_json(nullptr);
    // A test passed earlier no longer shows once the secret is refused or the pending account is
    // stale.
    out["tested"] = counts && state.pending->tested && !state.pending->held_secret.refused;
    return out;
}

Result<PreparedCall> prepare_storage_call(StorageStateStore::Entered& entered, const Call& call,
                                          const StorageOp& op) {
    State& state = entered.state();
    PreparedCall prepared;
    prepared.which = call.which;
    if (call.which == Slot::pinned) {
        // Raised on every call for the pinned slot, even one that fails. The number is given to a
        // secret only if it is unsealed below; one already in memory keeps its own.
        state.use_counter += 1;
        std::uint64_t raised = state.use_counter;
        if (!state.pinned || state.pinned->pin.account != call.account) {
            return fail("no-pin");
        }
        PinnedAccount& pinned = *state.pinned;
        // Built before the secret is unsealed, so an operation that cannot be expressed does not
        // use up the single unseal attempt.
        auto request = build_storage_request(pinned.pin, op);
        if (!request) {
            return request.failure();
        }
        if (!pinned.held_secret) {
            if (pinned.unseal_tried) {
                return fail("no-secret");
            }
            // Set before the attempt, so a failed unseal is not repeated on each call.
            pinned.unseal_tried = true;
            if (!pinned.sealed) {
                return fail("no-secret");
            }
            auto opened = unseal_storage_secret(entered.environment(), pinned.pin, *pinned.sealed);
            if (!opened) {
                return fail("no-secret");
            }
            HeldSecret held(*opened, raised);
            held.refused = pinned.stopped;
            held.from_device = true;
            pinned.held_secret = std::move(held);
            wipe(*opened);
        }
        if (pinned.held_secret->refused) {
            return fail("no-secret");
        }
        prepared.request = *request;
        prepared.place = pinned.pin;
        prepared.secret = pinned.held_secret->secret;
        prepared.generation = pinned.held_secret->generation;
        return prepared;
    }
    // An untested pending account may make calls too; only a stale, different or refused one is
    // turned away.
    if (!pending_counts(state, entered.environment().monotonic()) ||
        state.pending->pin.account != call.account) {
        return fail("no-pin");
    }
    auto request = build_storage_request(state.pending->pin, op);
    if (!request) {
        return request.failure();
    }
    if (state.pending->held_secret.refused) {
        return fail("no-secret");
    }
    prepared.request = *request;
    prepared.place = state.pending->pin;
    prepared.secret = state.pending->held_secret.secret;
    // record_secret_outcome compares this number to tell whether the result still concerns the
    // secret that was used.
    prepared.generation = state.pending->held_secret.generation;
    return prepared;
}

}  // namespace tessellarium::own_storage
