/*
 * Answers the page's key-store calls: a command reads its arguments, moves them into a job, awaits
 * that job on the blocking pool and settles the resolver with the outcome. Where a job can itself
 * fail, the awaited value has two layers: the outer one tells whether the job was joined, the
 * inner one holds the key store's own result or error. The device commands and the TPM check share
 * one managed key store, while the other biometric commands need no store at all.
 */
#include "keystore_commands/keystore_command_bodies.h"

#include "framework/arguments.h"
#include "keystore_commands/keystore_commands.h"
#include "keystore_linux/linux_key_store.h"

namespace tessellarium {

namespace {

using keystore::KeyStoreError;
using keystore::KeyStoreService;

// One key store for the whole run, placed on first use; its files live in the local data folder.
std::shared_ptr<KeyStoreService> key_store_of(AppHandle& app) {
    // A store registered earlier wins, which is how the tests put a fake in place of the Linux
    // one.
    if (auto existing = app.managed().get<KeyStoreService>())
        return existing;
    app.managed().manage<KeyStoreService>(
        std::make_shared<keystore::LinuxKeyStore>(app.directories().local));
    // Looked up again rather than returned directly, so the caller gets the instance the app
    // holds, by the same path later calls take.
    return app.managed().get<KeyStoreService>();
}

// The page receives the error as a short word such as "unsupported".
void reject_with(const Invoke& invoke, KeyStoreError error) {
    invoke.resolver.reject(std::string(keystore::key_store_error_word(error)));
}

}  // namespace

Task<void> device_key_create_command(AppHandle& app, Invoke invoke) {
    // The job captures this shared pointer by value, so the store stays alive for as long as the
    // job does.
    auto store = key_store_of(app);
    // The job is a named local: GCC 12 may destroy a temporary in a co_await expression twice.
    auto job = [store] {
        // Needs a name because device_key_create takes the platform by non-const reference, which
        // a temporary cannot bind to. It is also obtained inside the job, so that work happens on
        // the pool too.
        auto platform = store->platform();
        return keystore::device_key_create(platform);
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    // The outer layer has to be tested first: `*done` exists only when the job was joined.
    if (!done) {
        reject_with(invoke, keystore::device_key_unjoined_error);
        co_return;
    }
    if (!*done) {
        reject_with(invoke, done->error());
        co_return;
    }
    invoke.resolver.resolve(keystore::key_grant_json(done->value()));
}

// Arguments are checked one at a time, so a payload lacking both `handle` and `interactive` is
// rejected for `handle` alone, before the store is touched.
Task<void> device_key_open_command(AppHandle& app, Invoke invoke) {
    auto handle = read_argument<std::string>(invoke, "handle");
    if (!handle) {
        invoke.resolver.reject(handle.error());
        co_return;
    }
    auto interactive = read_argument<bool>(invoke, "interactive");
    if (!interactive) {
        invoke.resolver.reject(interactive.error());
        co_return;
    }
    auto store = key_store_of(app);
    // The strings are moved into the closure because device_key_open takes a view of the handle;
    // the closure keeps the text alive while the job runs.
    auto job = [store, handle = std::move(*handle), interactive = *interactive] {
        auto platform = store->platform();
        return keystore::device_key_open(platform, handle, interactive);
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    if (!done) {
        reject_with(invoke, keystore::device_key_unjoined_error);
        co_return;
    }
    // device_key_open turns every error but `cancelled` into `failed`, so only these two words can
    // be sent from here.
    if (!*done) {
        reject_with(invoke, done->error());
        co_return;
    }
    // The reply is the end of the wiped buffer: the JSON text goes to the page as it stands.
    invoke.resolver.resolve(std::string(done->value().view()));
}

Task<void> biometric_available_command(AppHandle&, Invoke invoke) {
    invoke.resolver.resolve(keystore::biometric_available());
    // Nothing is awaited, so this statement is what makes the function a coroutine.
    co_return;
}

Task<void> biometric_tpm_missing_command(AppHandle& app, Invoke invoke) {
    auto store = key_store_of(app);
    // The job is a named local: GCC 12 may destroy a temporary in a co_await expression twice.
    auto job = [store] {
        auto platform = store->platform();
        return keystore::biometric_tpm_missing(platform);
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    // This command has no rejection: a job that could not be joined answers with a fixed value
    // instead.
    invoke.resolver.resolve(done ? *done : keystore::biometric_tpm_missing_when_unjoined);
}

Task<void> biometric_key_create_command(AppHandle& app, Invoke invoke) {
    auto reason = read_argument<std::string>(invoke, "reason");
    if (!reason) {
        invoke.resolver.reject(reason.error());
        co_return;
    }
    auto cancel_label = read_argument<std::string>(invoke, "cancelLabel");
    if (!cancel_label) {
        invoke.resolver.reject(cancel_label.error());
        co_return;
    }
    // No store is captured, since biometric_key_create works from the two strings alone. On this
    // platform it returns `unsupported` without showing a prompt.
    auto job = [reason = std::move(*reason), cancel_label = std::move(*cancel_label)] {
        return keystore::biometric_key_create(reason, cancel_label);
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    if (!done) {
        reject_with(invoke, keystore::biometric_key_unjoined_error);
        co_return;
    }
    if (!*done) {
        reject_with(invoke, done->error());
        co_return;
    }
    invoke.resolver.resolve(keystore::key_grant_json(done->value()));
}

// Three arguments are read in the order handle, reason, cancelLabel, and the first bad one decides
// the rejection.
Task<void> biometric_key_open_command(AppHandle& app, Invoke invoke) {
    auto handle = read_argument<std::string>(invoke, "handle");
    if (!handle) {
        invoke.resolver.reject(handle.error());
        co_return;
    }
    auto reason = read_argument<std::string>(invoke, "reason");
    if (!reason) {
        invoke.resolver.reject(reason.error());
        co_return;
    }
    auto cancel_label = read_argument<std::string>(invoke, "cancelLabel");
    if (!cancel_label) {
        invoke.resolver.reject(cancel_label.error());
        co_return;
    }
    auto job = [handle = std::move(*handle), reason = std::move(*reason),
                cancel_label = std::move(*cancel_label)] {
        return keystore::biometric_key_open(handle, reason, cancel_label);
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    if (!done) {
        reject_with(invoke, keystore::biometric_key_unjoined_error);
        co_return;
    }
    // On this platform biometric_key_open returns `failed` for any handle, so a joined job ends in
    // this branch.
    if (!*done) {
        reject_with(invoke, done->error());
        co_return;
    }
    invoke.resolver.resolve(done->value());
}

// A bad `handle` argument is the only thing that makes this command reject.
Task<void> biometric_key_delete_command(AppHandle& app, Invoke invoke) {
    auto handle = read_argument<std::string>(invoke, "handle");
    if (!handle) {
        invoke.resolver.reject(handle.error());
        co_return;
    }
    // Null in every case, a deletion that failed or could not be joined included.
    auto job = [handle = std::move(*handle)] { keystore::biometric_key_delete(handle); };
    (void)co_await app.runtime().blocking(std::move(job));
    invoke.resolver.resolve(nullptr);
}

Task<void> biometric_authenticate_command(AppHandle& app, Invoke invoke) {
    auto reason = read_argument<std::string>(invoke, "reason");
    if (!reason) {
        invoke.resolver.reject(reason.error());
        co_return;
    }
    auto cancel_label = read_argument<std::string>(invoke, "cancelLabel");
    if (!cancel_label) {
        invoke.resolver.reject(cancel_label.error());
        co_return;
    }
    auto job = [reason = std::move(*reason), cancel_label = std::move(*cancel_label)] {
        return keystore::biometric_authenticate(reason, cancel_label);
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    // A task that could not be joined answers the runtime's own description of the failure.
    if (!done) {
        invoke.resolver.reject(done.error());
        co_return;
    }
    // The job returns a plain bool, so there is no inner error to unpack: an authentication that
    // did not succeed resolves to false rather than rejecting.
    invoke.resolver.resolve(*done);
}

}  // namespace tessellarium
