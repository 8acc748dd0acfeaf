/*
 * Answers the own-storage commands that the main window sends. Work that may block, such as
 * entering the state, showing a prompt or sending a request, runs as steps on the blocking pool
 * while the command awaits them. A command enters the shared state for a short step, leaves it
 * before a prompt or the network, and enters it again to record what came back; pins and
 * generations tell the later step whether it still deals with the same account, secret or session.
 * Commands that prompt hold the IPC gate while the prompt is open. Opening a restore session can
 * also start a background task that watches over its time.
 */
#include "own_storage/commands.h"

#include "framework/arguments.h"
#include "gate/ipc_gate.h"
#include "keystore_linux/linux_key_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <future>
#include "own_storage/accounts.h"
#include "own_storage/restore.h"
#include "own_storage/signing.h"
#include "own_storage/storage_address.h"
#include "own_storage/storage_prompt.h"

namespace tessellarium {

namespace {

using namespace own_storage;

// The base64 length of the largest object: 115,343,360 bytes make 38,447,787 groups of three, the
// last one padded, and each group takes four characters, 153,791,148 in all. The two limits must
// change together.
constexpr std::size_t longest_b64 = 153791148;
// 110 times 1,048,576 bytes. It applies to the bytes after decoding, whichever way they arrived.
constexpr std::size_t most_object_bytes = 115343360;

// A key store that is already managed is used as it is; the Linux one is made only when there is
// none. The result is read back from the managed objects, so the caller gets the one that is
// registered there.
std::shared_ptr<keystore::KeyStoreService> key_store_of(AppHandle& app) {
    if (auto existing = app.managed().get<keystore::KeyStoreService>()) {
        return existing;
    }
    app.managed().manage<keystore::KeyStoreService>(
        std::make_shared<keystore::LinuxKeyStore>(app.directories().local));
    return app.managed().get<keystore::KeyStoreService>();
}

// The one own-storage state of the process, placed on first use.
std::shared_ptr<StorageStateStore> state_of(AppHandle& app) {
    if (auto existing = app.managed().get<StorageStateStore>()) {
        return existing;
    }
    // The two functions below live as long as the state store. A weak pointer keeps them from
    // holding the key store alive as well.
    std::weak_ptr<keystore::KeyStoreService> store = key_store_of(app);
    StorageEnvironment environment;
    // Without a local data folder the path stays unset rather than becoming a relative file name
    // in the current directory.
    if (!app.directories().local.empty()) {
        environment.file = app.directories().local / "own-storage.json";
    }
    environment.wrap = [store]() -> keystore::KeyStoreResult<keystore::WrappedSecret> {
        auto service = store.lock();
        // Once the key store is gone, sealing and opening answer with an ordinary failure, and the
        // state handles it like any other key store error.
        if (!service) {
            return keystore::KeyStoreError::failed;
        }
        auto platform = service->platform();
        return keystore::key_store_wrap(keystore::OWN_STORAGE_PROFILE, platform);
    };
    environment.unwrap =
        [store](std::string_view handle) -> keystore::KeyStoreResult<keystore::SecretText> {
        auto service = store.lock();
        if (!service) {
            return keystore::KeyStoreError::failed;
        }
        auto platform = service->platform();
        return keystore::key_store_unwrap(keystore::OWN_STORAGE_PROFILE, handle, platform);
    };
    // The two clocks serve different ends. The end of a pause is stored in the file and has to
    // mean something after a restart, so it uses wall time. The life of a pending account or a
    // session is a length of time, which a change of the system clock must not stretch or cut.
    environment.wall_ms = storage_clock_ms;
    environment.monotonic = [] { return std::chrono::steady_clock::now(); };
    app.managed().manage<StorageStateStore>(std::make_shared<StorageStateStore>(environment));
    return app.managed().get<StorageStateStore>();
}

// As with the key store, a prompter managed earlier takes precedence over the GTK one made here.
std::shared_ptr<StoragePrompter> prompter_of(AppHandle& app) {
    if (auto existing = app.managed().get<StoragePrompter>()) {
        return existing;
    }
    app.managed().manage<StoragePrompter>(make_gtk_storage_prompter());
    return app.managed().get<StoragePrompter>();
}

// Runs one step on the blocking pool; a step that cannot be joined is "io".
template <class Job>
Task<Result<std::invoke_result_t<Job>>> step(AppHandle& app, Job job) {
    using Value = std::invoke_result_t<Job>;
    // The blocking pool needs a value it can default-construct.
    auto wrapped = [job = std::move(job)]() mutable { return std::optional<Value>(job()); };
    // The result has two layers of failure. The outer one is "io" when the job could not be joined
    // or left no value; the inner one is what the job itself returned. A caller whose job returns
    // a Result therefore tests the outer layer before it looks at the inner.
    auto done = co_await app.runtime().blocking(std::move(wrapped));
    if (!done || !*done) {
        co_return Result<Value>(fail("io"));
    }
    co_return Result<Value>(std::move(**done));
}

// Reads the pin request of begin and adopt. A missing key and an unreadable value are both
// reported as argument errors that name the command, and the words differ so that the caller can
// tell them apart.
Result<PinRequest> read_request_argument(const Invoke& invoke) {
    auto source = argument_source(invoke, "request");
    if (!source) {
        return source.failure();
    }
    const nlohmann::json& payload = **source;
    if (!payload.is_object() || !payload.contains("request")) {
        return fail(argument_error(invoke.command, "request",
                                   "command " + invoke.command + " missing required key request"));
    }
    auto request = read_pin_request(payload.at("request"), true);
    if (!request) {
        return fail(argument_error(invoke.command, "request", "not a storage request"));
    }
    return request;
}

// What a connect or restore prompt compares the new place with: the pinned account, or, when
// nothing is pinned, the last one that was. The two are never both set.
Comparison comparison_of(const State& state) {
    Comparison comparison;
    if (state.pinned) {
        comparison.pinned = state.pinned->pin;
    } else {
        comparison.last = state.last;
    }
    return comparison;
}

struct PromptPlan {
    StoragePromptSpec spec;
    // Remembers which prompt was shown. The answer has to fit it: a confirmation for a style
    // change, typed text for a secret.
    bool style_change = false;
};

// Shows the prompt on the blocking pool. The state lock is never held here.
Task<Result<PromptOutcome>> ask(AppHandle& app, const std::string& owner, StoragePromptSpec spec) {
    auto prompter = prompter_of(app);
    // The owner and the texts are captured by value because the job runs on another thread; the
    // app is only referenced and has to outlive the prompt.
    auto job = [&app, prompter, owner, spec = std::move(spec)] {
        return prompter->run(app, owner, spec);
    };
    auto done = co_await step(app, std::move(job));
    if (!done) {
        co_return Result<PromptOutcome>(done.failure());
    }
    co_return std::move(*done);
}

// Enters the state afresh, since it was left while the prompt was open.
Task<Status> pause_after_dismissal(AppHandle& app, std::shared_ptr<StorageStateStore> store) {
    auto job = [store]() -> Status {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        pause_prompts(*entered, entered->environment().wall_ms());
        return ok();
    };
    auto done = co_await step(app, std::move(job));
    if (!done) {
        co_return Status(done.failure());
    }
    co_return *done;
}

// The network check of a secret typed for adopt or ask-again, and its recording.
Task<void> check_and_answer(AppHandle& app, std::shared_ptr<StorageStateStore> store, Invoke invoke,
                            SecretCheck check) {
    // The check is captured by value, secret included, so the job on the pool depends on nothing
    // in this coroutine. The state is not entered while the request is under way.
    auto send = [check]() {
        return send_storage_request(check.request, std::nullopt, check.place, check.secret,
                                    check.index);
    };
    auto sent = co_await step(app, std::move(send));
    // A step that could not be joined says nothing about the secret. It counts as undetermined, so
    // a failure on this side does not throw away what the user just typed.
    SecretOutcome outcome =
        sent ? classify_secret_answer(*sent, check.place.is_s3()) : SecretOutcome::undetermined;
    std::uint64_t generation = check.generation;
    // Records the outcome and reads the resulting place in one entry, so that no other command can
    // change the secret in between. The generation keeps a late answer from touching a newer
    // secret.
    auto record = [store, generation, outcome]() -> Result<std::string> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        record_secret_outcome(*entered, generation, Slot::pinned, outcome);
        return secret_place(entered->state());
    };
    auto recorded = co_await step(app, std::move(record));
    if (!recorded) {
        invoke.resolver.reject(recorded.error());
        co_return;
    }
    if (!*recorded) {
        invoke.resolver.reject(recorded->error());
        co_return;
    }
    // An accepted secret answers with the place it is now kept in. An undetermined one is still a
    // success, since the secret stays installed until a later answer settles it. A refusal
    // rejects, and by then the recording has dealt with the refused secret.
    switch (outcome) {
        case SecretOutcome::accepted:
            invoke.resolver.resolve(**recorded);
            break;
        case SecretOutcome::undetermined:
            invoke.resolver.resolve("unchecked");
            break;
        case SecretOutcome::rejected:
            invoke.resolver.reject("refused");
            break;
    }
}

}  // namespace

// Runs for copies too, so a step that captures the outcome in its lambda wipes its own copy of the
// typed text when the lambda is destroyed.
PromptOutcome::~PromptOutcome() {
    wipe(text);
}

// Only the main window may ask, as with the other commands here, and the check comes before the
// state is touched.
Task<void> own_storage_status(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto store = state_of(app);
    auto job = [store]() -> Result<nlohmann::ordered_json> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        // Not a pure read: a pending account past its 600 seconds is dropped while the reply is
        // built.
        return storage_status(entered->state(), entered->environment().monotonic());
    };
    auto done = co_await step(app, std::move(job));
    if (!done || !*done) {
        invoke.resolver.reject(!done ? done.error() : done->error());
        co_return;
    }
    // The reply keeps the status keys in their documented order.
    invoke.resolver.resolve_ordered(**done);
}

// Resolves with "device" or "memory". The second is a success as well and tells the page that the
// account will not outlast this run.
Task<void> own_storage_commit(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto store = state_of(app);
    auto job = [store]() -> Result<std::string> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        // Sealing the secret and writing the file happen inside this entry, so other commands wait
        // until the account is completely committed.
        return commit_pending(*entered, entered->environment().monotonic());
    };
    auto done = co_await step(app, std::move(job));
    if (!done || !*done) {
        invoke.resolver.reject(!done ? done.error() : done->error());
        co_return;
    }
    invoke.resolver.resolve(**done);
}

// Dropping the pending account cannot fail in itself; the command rejects only when the state
// cannot be entered or the step is lost.
Task<void> own_storage_cancel(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto store = state_of(app);
    auto job = [store]() -> Status {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        cancel_pending(entered->state());
        return ok();
    };
    auto done = co_await step(app, std::move(job));
    if (!done || !*done) {
        invoke.resolver.reject(!done ? done.error() : done->error());
        co_return;
    }
    invoke.resolver.resolve(nullptr);
}

// Clears the pinned and the pending account and writes the record. An error from the removal
// reaches the page as a rejection, so it is not told that the account is gone.
Task<void> own_storage_remove(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto store = state_of(app);
    auto job = [store]() -> Status {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        return remove_account(*entered);
    };
    auto done = co_await step(app, std::move(job));
    if (!done || !*done) {
        invoke.resolver.reject(!done ? done.error() : done->error());
        co_return;
    }
    invoke.resolver.resolve(nullptr);
}

// Works in three parts: choose the prompt inside the state, show it outside, then apply the answer
// inside again. The arguments, the window and the address are checked first, so a bad request
// never takes the gate or opens a prompt.
Task<void> own_storage_begin(AppHandle& app, Invoke invoke) {
    auto request = read_request_argument(invoke);
    if (!request) {
        invoke.resolver.reject(request.error());
        co_return;
    }
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto pin = validate_storage_request(*request);
    if (!pin) {
        invoke.resolver.reject(pin.error());
        co_return;
    }
    // Taken before the state is entered. A call that cannot get the gate is turned away with
    // "busy" instead of waiting behind an open prompt.
    auto hold = hold_ipc_gate();
    if (!hold) {
        invoke.resolver.reject("busy");
        co_return;
    }
    // The gate opens before the answer, so the next call finds it open.
    auto reject = [&](const std::string& word) {
        hold.reset();
        invoke.resolver.reject(word);
    };
    auto store = state_of(app);
    Pin new_pin = *pin;
    auto choose = [store, new_pin]() -> Result<PromptPlan> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        State& state = entered->state();
        // Checked inside the same entry that picks the prompt. For up to 20 seconds after a
        // dismissal, a page that asks again gets "paused" and no window opens.
        if (pause_active(state, entered->environment().wall_ms())) {
            return fail("paused");
        }
        // Has to come before the connect prompt. When only the address style differs from the
        // pending account, the user just confirms and does not type the secret a second time.
        if (is_style_change(state, new_pin, entered->environment().monotonic())) {
            return PromptPlan{prompt_texts_other_style(new_pin), true};
        }
        return PromptPlan{prompt_texts_connect(new_pin, comparison_of(state)), false};
    };
    auto plan = co_await step(app, std::move(choose));
    if (!plan || !*plan) {
        reject(!plan ? plan.error() : plan->error());
        co_return;
    }
    bool style_change = (*plan)->style_change;
    auto outcome = co_await ask(app, invoke.window_label, std::move((*plan)->spec));
    if (!outcome) {
        reject(outcome.error());
        co_return;
    }
    PromptOutcome answer = std::move(*outcome);
    // The state was free while the prompt was open, so nothing read in the first part is relied on
    // except the pin and the kind of prompt, which are captured by value.
    auto apply = [store, new_pin, style_change, answer]() -> Status {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        State& state = entered->state();
        // Read after the prompt has closed, so the time it stayed open counts towards the life of
        // a pending account.
        auto now = entered->environment().monotonic();
        switch (answer.kind) {
            case PromptOutcomeKind::dismissed:
                // A dismissal also drops an earlier pending account, so a later commit cannot pin
                // something the user has just turned away from.
                state.pending.reset();
                pause_prompts(*entered, entered->environment().wall_ms());
                return fail("cancelled");
            case PromptOutcomeKind::confirmed:
                // A confirmation carries no text. Coming from a secret prompt, it would leave
                // nothing to install.
                if (!style_change) {
                    return fail("failed");
                }
                return begin_with_style_change(state, new_pin, now);
            case PromptOutcomeKind::text:
                // The reverse mismatch: the style prompt asks for no secret, so typed text cannot
                // be its answer.
                if (style_change) {
                    return fail("failed");
                }
                return begin_with_secret(state, new_pin, answer.text, now);
        }
        return fail("failed");
    };
    auto applied = co_await step(app, std::move(apply));
    // The gate opens on both paths before either answer goes out. Resetting a hold that is already
    // empty does nothing, so the reject below may do it again.
    hold.reset();
    if (!applied || !*applied) {
        reject(!applied ? applied.error() : applied->error());
        co_return;
    }
    hold.reset();
    invoke.resolver.resolve(nullptr);
}

// Adopt and ask-again share everything after the choice of prompt.
Task<void> secret_flow(AppHandle& app, Invoke invoke, std::optional<Pin> adopted) {
    // A given pin means adopt, and none means ask again for the account that is pinned. The gate
    // is held for the choice and the prompt, but not for the network check.
    auto hold = hold_ipc_gate();
    if (!hold) {
        invoke.resolver.reject("busy");
        co_return;
    }
    // The gate opens before the answer, so the next call finds it open.
    auto reject = [&](const std::string& word) {
        hold.reset();
        invoke.resolver.reject(word);
    };
    auto store = state_of(app);
    // The pin is filled in only for ask-again. It is the account named in the prompt, and it is
    // compared with the pinned one once the secret has been typed.
    struct Plan {
        StoragePromptSpec spec;
        std::optional<Pin> pinned_copy;
    };
    auto choose = [store, adopted]() -> Result<Plan> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        State& state = entered->state();
        if (pause_active(state, entered->environment().wall_ms())) {
            return fail("paused");
        }
        if (adopted) {
            return Plan{prompt_texts_connect(*adopted, comparison_of(state)), std::nullopt};
        }
        // Asking again needs an account to ask for, whereas adopting works with nothing pinned.
        if (!state.pinned) {
            return fail("no-pin");
        }
        return Plan{prompt_texts_ask_again(state.pinned->pin), state.pinned->pin};
    };
    auto plan = co_await step(app, std::move(choose));
    if (!plan || !*plan) {
        reject(!plan ? plan.error() : plan->error());
        co_return;
    }
    std::optional<Pin> pinned_copy = (*plan)->pinned_copy;
    auto outcome = co_await ask(app, invoke.window_label, std::move((*plan)->spec));
    if (!outcome) {
        reject(outcome.error());
        co_return;
    }
    PromptOutcome answer = std::move(*outcome);
    // Both prompts of this flow ask for a secret, so a bare confirmation is a failure just as it
    // is in begin.
    if (answer.kind != PromptOutcomeKind::text) {
        if (answer.kind == PromptOutcomeKind::dismissed) {
            // Awaited before the answer, so the pause is in force by the time the page can ask
            // again. Its status is not looked at: the page gets "cancelled" even if the pause
            // could not be set.
            co_await pause_after_dismissal(app, store);
            hold.reset();
            reject("cancelled");
        } else {
            hold.reset();
            reject("failed");
        }
        co_return;
    }
    // Opens the gate as soon as the prompt is done. The check that follows waits on the storage,
    // and a slow server must not keep other calls out for that long.
    hold.reset();
    auto install = [store, adopted, pinned_copy, answer]() -> Result<SecretCheck> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        State& state = entered->state();
        // Without an adopted pin the copy is always set, because the choice step failed otherwise.
        // If the account was changed while the prompt was open, the copy no longer matches and the
        // answer is "no-pin".
        Status installed = adopted ? adopt_with_secret(state, *adopted, answer.text)
                                   : replace_secret(state, *pinned_copy, answer.text);
        if (!installed) {
            return installed.failure();
        }
        // Prepared in the same entry as the installation, so the request carries the generation of
        // exactly the secret that was just typed.
        return prepare_secret_check(state);
    };
    auto check = co_await step(app, std::move(install));
    if (!check || !*check) {
        reject(!check ? check.error() : check->error());
        co_return;
    }
    co_await check_and_answer(app, store, invoke, std::move(**check));
}

// Does the checks that need the request, so that the shared flow starts from a validated pin. No
// pending account is involved: the secret goes straight to the pinned slot and is checked there.
Task<void> own_storage_adopt(AppHandle& app, Invoke invoke) {
    auto request = read_request_argument(invoke);
    if (!request) {
        invoke.resolver.reject(request.error());
        co_return;
    }
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto pin = validate_storage_request(*request);
    if (!pin) {
        invoke.resolver.reject(pin.error());
        co_return;
    }
    co_await secret_flow(app, invoke, *pin);
}

// Takes no request. The account comes from the state, so the page cannot steer the prompt to
// another place.
Task<void> own_storage_ask_secret(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    co_await secret_flow(app, invoke, std::nullopt);
}

// Sends one storage operation with the kept secret. The call arrives in one of two forms: as JSON,
// with the object as optional base64 text, or as raw bytes, with the call in a header. Both end up
// as a call and optional object bytes, and from there on share one path.
Task<void> own_storage_request(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    std::optional<Call> call;
    std::optional<std::string> object_bytes;
    if (const auto* payload = invoke.json_payload()) {
        auto wrapped = read_wrapped(*payload);
        if (!wrapped) {
            invoke.resolver.reject("bad-request");
            co_return;
        }
        call = wrapped->call;
        if (wrapped->b64) {
            // Measured on the encoded text, so an oversized object is turned away before memory is
            // spent on decoding it.
            if (wrapped->b64->size() > longest_b64) {
                invoke.resolver.reject("too-large");
                co_return;
            }
            object_bytes = base64_decode_text(*wrapped->b64);
            if (!object_bytes) {
                invoke.resolver.reject("bad-request");
                co_return;
            }
        }
    } else {
        auto header = invoke.headers.get("x-own-storage");
        // Allows printable ASCII and tabs. A missing header and any other byte are both refused
        // before the text is parsed.
        bool readable = header && std::all_of(header->begin(), header->end(), [](char c) {
                            return (c >= ' ' && c <= '~') || c == '\t';
                        });
        auto read = readable ? read_call_header(*header) : Result<Call>(fail("bad-request"));
        if (!read) {
            invoke.resolver.reject("bad-request");
            co_return;
        }
        call = *read;
        const Bytes& body = *invoke.bytes_payload();
        // Sets the bytes even when the body is empty. An upload of zero bytes is therefore
        // possible in this form, but an operation that takes no bytes has to come as JSON.
        object_bytes = std::string(body.begin(), body.end());
    }
    // Needed for both forms. Raw bytes were not measured yet, and base64 text of the full
    // permitted length without padding decodes to 115,343,361 bytes, one too many.
    if (object_bytes && object_bytes->size() > most_object_bytes) {
        invoke.resolver.reject("too-large");
        co_return;
    }
    auto op = to_storage_op(call->op);
    if (!op) {
        invoke.resolver.reject(op.error());
        co_return;
    }
    bool takes_bytes = op->index == StorageOpIndex::put || op->index == StorageOpIndex::mp_part;
    // Bytes must be there exactly when the operation uploads something. A listing with bytes is
    // refused just like an upload without them.
    if (takes_bytes != object_bytes.has_value()) {
        invoke.resolver.reject("bad-request");
        co_return;
    }
    auto store = state_of(app);
    // Looks up the secret and builds the request inside the state, and hands back what the sending
    // needs, so the state is free during the transfer.
    auto prepare = [store, call = *call, op = *op]() -> Result<PreparedCall> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        return prepare_storage_call(*entered, call, op);
    };
    auto prepared = co_await step(app, std::move(prepare));
    if (!prepared || !*prepared) {
        invoke.resolver.reject(!prepared ? prepared.error() : prepared->error());
        co_return;
    }
    // Kept behind shared pointers because the job and this coroutine both use them. Moving or
    // copying the job then copies neither the secret nor an object of up to 110 MiB.
    auto shared = std::make_shared<PreparedCall>(std::move(**prepared));
    auto payload = std::make_shared<std::optional<std::string>>(std::move(object_bytes));
    StorageOpIndex index = op->index;
    auto send = [shared, payload, index]() {
        return send_storage_request(shared->request, *payload, shared->place, shared->secret,
                                    index);
    };
    auto sent = co_await step(app, std::move(send));
    // Empty means the step was lost, which becomes "io" at the end. That is kept apart from a
    // result holding an error of its own.
    std::optional<SendResult> result;
    if (sent) {
        result.emplace(std::move(*sent));
    }
    bool s3 = shared->place.is_s3();
    // Even without a result an outcome is recorded, as undetermined, so that both cases take the
    // same way through the state.
    SecretOutcome outcome =
        result ? classify_secret_answer(*result, s3) : SecretOutcome::undetermined;
    std::uint64_t generation = shared->generation;
    Slot which = shared->which;
    // Recorded before the page gets its answer, so its next call already meets a secret marked as
    // refused. Slot and generation come from the prepared call, and an answer for a secret
    // replaced in the meantime changes nothing.
    auto record = [store, generation, which, outcome]() -> Status {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        record_secret_outcome(*entered, generation, which, outcome);
        return ok();
    };
    auto recorded = co_await step(app, std::move(record));
    // A failure to record takes precedence over the storage's own reply, which is then not passed
    // on.
    if (!recorded || !*recorded) {
        invoke.resolver.reject(!recorded ? recorded.error() : recorded->error());
        co_return;
    }
    if (!result) {
        invoke.resolver.reject("io");
        co_return;
    }
    if (!*result) {
        invoke.resolver.reject(result->error());
        co_return;
    }
    std::string frame = frame_storage_reply(**result, s3);
    invoke.resolver.resolve_bytes(Bytes(frame.begin(), frame.end()));
}

namespace {

#if TESSELLARIUM_TEST_BUILD
// Atomic because a test can set it while the watch task reads it on another thread.
std::atomic<std::int64_t> watch_period_milliseconds{60000};
std::chrono::milliseconds watch_period() {
    return std::chrono::milliseconds(watch_period_milliseconds.load());
}
#else
constexpr std::chrono::milliseconds watch_period() {
    return std::chrono::seconds(60);
}
#endif
// How often the wait for a "go on" answer looks whether it came.
std::chrono::milliseconds answer_poll() {
    // With the normal period of 60 seconds this gives 200 ms. A test period of 10 ms gives 10 ms,
    // so that short test runs do not hang on the poll.
    return std::min<std::chrono::milliseconds>(watch_period(), std::chrono::milliseconds(200));
}

// Reads both clocks at one point: the steady one for the length of a session, the wall one for a
// pause that has to be stored.
Instant instant_now(const StorageEnvironment& environment) {
    return Instant{environment.monotonic(), environment.wall_ms()};
}

// Asks "go on" near the end of a session's two hours, and lets the session go when nobody uses
// it. One task at a time; it ends when no session is left.
Task<void> restore_watch_task(AppHandle& app) {
    auto store = state_of(app);
    for (;;) {
        // Sleeps first, so a session gets its first look one full period after it was opened.
        co_await app.runtime().sleep_for(watch_period());
        // Carries what the round decided out of the state by value, as the session may be gone
        // once the state has been left.
        struct Check {
            bool ended = false;
            bool ask = false;
            StoragePromptSpec spec;
            std::uint64_t left = 0;
            std::uint64_t generation = 0;
        };
        auto check = [store]() -> Result<Check> {
            auto entered = store->enter();
            if (!entered) {
                return entered.failure();
            }
            State& state = entered->state();
            WatchRound round = restore_watch_round(state, instant_now(entered->environment()));
            Check result;
            result.ended = round.ended;
            result.ask = round.ask;
            result.left = round.seconds_left;
            result.generation = round.generation;
            // The session's place is read only when the round asks, and still inside the entry in
            // which the round looked at it.
            if (round.ask) {
                result.spec = prompt_texts_still_running(state.restore_session->place);
            }
            return result;
        };
        auto checked = co_await step(app, std::move(check));
        if (!checked || !*checked) {
            // The task is about to end, and nothing would watch the time of an open session after
            // that. Both the session and the mark are cleared first; if the state cannot be
            // entered here either, the task ends all the same.
            auto drop = [store]() -> Status {
                auto entered = store->enter();
                if (entered) {
                    entered->state().restore_session.reset();
                    entered->state().restore_open = false;
                }
                return ok();
            };
            co_await step(app, std::move(drop));
            co_return;
        }
        Check plan = std::move(**checked);
        if (plan.ended) {
            co_return;
        }
        // Without a main window nobody could answer. The round is skipped and the question comes
        // up again after the next sleep, if there is still a session.
        if (!plan.ask || !app.window("main")) {
            continue;
        }
        auto hold = hold_ipc_gate();
        // Another prompt may hold the gate. The question then waits for a later round instead of
        // stacking a second window on top.
        if (!hold) {
            continue;
        }
        std::uint64_t generation = plan.generation;
        auto mark = [store, generation]() -> Status {
            auto entered = store->enter();
            if (!entered) {
                return entered.failure();
            }
            auto& session = entered->state().restore_session;
            // Between the check and this step the session may have been ended or replaced by a new
            // one. The generation makes sure that the mark lands on the one the question is about;
            // otherwise the hold goes out of scope and the gate opens again.
            if (!session || session->generation != generation) {
                return fail("no-session");
            }
            session->asking = true;
            return ok();
        };
        auto marked = co_await step(app, std::move(mark));
        if (!marked || !*marked) {
            continue;
        }
        // Sent before the prompt starts. The matching "false" comes from the prompt job, so it
        // follows the real end of the prompt even when this task has stopped waiting.
        app.events().emit_to("main", "zq-restore-asking", true);
        // The prompt releases the gate and announces its end itself; the wait is cut off when
        // the session's time runs out, and a later answer is then ignored.
        auto answer = std::make_shared<std::promise<Result<PromptOutcome>>>();
        auto prompter = prompter_of(app);
        // The hold moves to the prompt job, which can outlast the wait below. The gate thus stays
        // closed for as long as the prompt is on screen, not just for as long as somebody waits
        // for it.
        auto shared_hold = std::make_shared<std::optional<IpcGateHold>>(std::move(hold));
        // The order matters: the gate opens first, then the page hears that the prompt is over,
        // and last the answer is handed on. A page that reacts to the event at once finds the gate
        // open.
        auto asking = [&app, prompter, spec = plan.spec, answer, shared_hold]() {
            auto outcome = prompter->run(app, "main", spec);
            shared_hold->reset();
            app.events().emit_to("main", "zq-restore-asking", false);
            answer->set_value(std::move(outcome));
            return true;
        };
        // Spawned and not awaited, because the wait has to end on time even with the prompt still
        // open. The job is passed as a parameter and not captured: parameters live in the
        // coroutine's own frame, while the captures would go away with the temporary lambda.
        app.runtime().spawn([](AppHandle& app, auto job) -> Task<void> {
            co_await step(app, std::move(job));
        }(app, std::move(asking)));
        auto future = answer->get_future();
        // Measured on the state's clock, the one the session's two hours are counted on.
        const auto& clock = store->environment().monotonic;
        // The seconds left were worked out in the check step, so with 300 left the wait gives up
        // 300 seconds from here.
        auto deadline = clock() + std::chrono::seconds(plan.left);
        // Asks the future without waiting and sleeps on the runtime in between, so no runtime
        // thread is blocked while the user thinks.
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               clock() < deadline) {
            co_await app.runtime().sleep_for(answer_poll());
        }
        // The loop also ends on the deadline. An answer that arrives after this goes into a
        // promise nobody reads, and the next round decides about the session.
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            continue;
        }
        auto outcome = future.get();
        if (!outcome) {
            continue;
        }
        PromptOutcomeKind kind = outcome->kind;
        // Typed text is no answer to a yes-or-no question and goes in as "other", separate from a
        // dismissal.
        GoOnAnswer go_on = kind == PromptOutcomeKind::confirmed   ? GoOnAnswer::go_on
                           : kind == PromptOutcomeKind::dismissed ? GoOnAnswer::dismissed
                                                                  : GoOnAnswer::other;
        // The generation goes along so that the answer is matched with the session it was asked
        // for. A true result means that the dismissal also starts the pause for prompts.
        auto apply = [store, generation, go_on]() -> Status {
            auto entered = store->enter();
            if (!entered) {
                return entered.failure();
            }
            auto now = instant_now(entered->environment());
            if (apply_go_on_answer(entered->state(), generation, go_on, now)) {
                pause_prompts(*entered, now.wall_ms);
            }
            return ok();
        };
        // The outcome of this step is not needed: the loop goes on, and the next round sees the
        // session as it then stands.
        co_await step(app, std::move(apply));
    }
}

}  // namespace

#if TESSELLARIUM_TEST_BUILD
// Takes effect at the next sleep; one already running keeps its old length. A period below 200 ms
// shortens the answer poll as well.
void set_restore_watch_period(std::chrono::milliseconds period) {
    watch_period_milliseconds = period.count();
}
#endif

// Opens a session that reads from a place without pinning it. It follows the steps of begin, but
// reads its own kind of request and answers with the id of the session.
Task<void> own_storage_restore_begin(AppHandle& app, Invoke invoke) {
    auto source = argument_source(invoke, "request");
    if (!source) {
        invoke.resolver.reject(source.error());
        co_return;
    }
    const nlohmann::json& payload = **source;
    if (!payload.is_object() || !payload.contains("request")) {
        invoke.resolver.reject(
            argument_error(invoke.command, "request",
                           "command " + invoke.command + " missing required key request"));
        co_return;
    }
    auto request = read_pin_request(payload.at("request"), false);
    if (!request) {
        invoke.resolver.reject(argument_error(invoke.command, "request", "not a storage place"));
        co_return;
    }
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto place = validate_storage_request(*request);
    if (!place) {
        invoke.resolver.reject(place.error());
        co_return;
    }
    auto hold = hold_ipc_gate();
    if (!hold) {
        invoke.resolver.reject("busy");
        co_return;
    }
    auto reject = [&](const std::string& word) {
        hold.reset();
        invoke.resolver.reject(word);
    };
    auto store = state_of(app);
    Pin validated = *place;
    auto choose = [store, validated]() -> Result<StoragePromptSpec> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        // Shares the pause with the other prompts, so a dismissal in one flow also holds back this
        // one.
        if (pause_active(entered->state(), entered->environment().wall_ms())) {
            return fail("paused");
        }
        return prompt_texts_restore(validated, comparison_of(entered->state()));
    };
    auto spec = co_await step(app, std::move(choose));
    if (!spec || !*spec) {
        reject(!spec ? spec.error() : spec->error());
        co_return;
    }
    auto outcome = co_await ask(app, invoke.window_label, std::move(**spec));
    if (!outcome) {
        reject(outcome.error());
        co_return;
    }
    // The session id is 32 random bytes written as 64 hexadecimal digits.
    unsigned char random[32];
    bool drawn = RAND_bytes(random, sizeof random) == 1;
    std::string id;
    for (unsigned char byte : random) {
        // The upper four bits give the first digit and the lower four the second: a byte of 175 is
        // 10 and 15, written "af".
        id += "0123456789abcdef"[byte >> 4];
        id += "0123456789abcdef"[byte & 15];
    }
    // The id goes no further unless the random draw succeeded, so no session is opened under a
    // predictable one.
    if (!drawn) {
        reject("failed");
        co_return;
    }
    PromptOutcome answer = std::move(*outcome);
    auto apply = [store, validated, answer, id]() -> Result<bool> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        State& state = entered->state();
        switch (answer.kind) {
            // Sets the pause as in begin, but leaves a pending account alone, because restoring
            // has nothing to do with the setup of one.
            case PromptOutcomeKind::dismissed:
                pause_prompts(*entered, entered->environment().wall_ms());
                return fail("cancelled");
            case PromptOutcomeKind::confirmed:
                return fail("failed");
            case PromptOutcomeKind::text:
                break;
        }
        // The session's time starts from an instant read after the prompt, so the time spent
        // typing is not taken from it.
        return open_restore_session(state, validated, answer.text, id,
                                    instant_now(entered->environment()));
    };
    auto opened = co_await step(app, std::move(apply));
    if (!opened || !*opened) {
        reject(!opened ? opened.error() : opened->error());
        co_return;
    }
    // True asks for a new watch task. It is started here, after the state has been left, and not
    // on every opening, which keeps the watch to one task.
    if (**opened) {
        app.runtime().spawn(restore_watch_task(app));
    }
    hold.reset();
    invoke.resolver.resolve(id);
}

// Ends the session in the state only. The watch task is not signalled; it finds no session at its
// next round and ends by itself.
Task<void> own_storage_restore_end(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    auto store = state_of(app);
    auto job = [store]() -> Status {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        end_restore_session(entered->state());
        return ok();
    };
    auto done = co_await step(app, std::move(job));
    if (!done || !*done) {
        invoke.resolver.reject(!done ? done.error() : done->error());
        co_return;
    }
    invoke.resolver.resolve(nullptr);
}

// Reads from the place of the open session with the session's secret, not with that of the pinned
// account. Raw bytes are refused, since a restore only reads and carries no object.
Task<void> own_storage_restore_request(AppHandle& app, Invoke invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        co_return;
    }
    const auto* payload = invoke.json_payload();
    if (!payload) {
        invoke.resolver.reject("wrong-kind");
        co_return;
    }
    auto call = read_restore_call(*payload);
    if (!call) {
        invoke.resolver.reject(call.error());
        co_return;
    }
    auto store = state_of(app);
    auto prepare = [store, call = *call]() -> Result<PreparedRestoreRead> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        // Passes the current instant along, because whether the session may still be used depends
        // on its time.
        return prepare_restore_read(entered->state(), call, instant_now(entered->environment()));
    };
    auto prepared = co_await step(app, std::move(prepare));
    if (!prepared || !*prepared) {
        invoke.resolver.reject(!prepared ? prepared.error() : prepared->error());
        co_return;
    }
    // Shared because the sending job and the finishing step both need the prepared read, and the
    // secret in it should not be copied for each.
    auto shared = std::make_shared<PreparedRestoreRead>(std::move(**prepared));
    auto send = [shared]() {
        return send_storage_request(shared->request, std::nullopt, shared->place, shared->secret,
                                    shared->index);
    };
    auto sent = co_await step(app, std::move(send));
    // Mutable, so that the reply can be moved out of the capture and a large body is not copied.
    auto finish = [store, shared, sent = std::move(sent)]() mutable -> Result<StorageReplyRecord> {
        auto entered = store->enter();
        if (!entered) {
            return entered.failure();
        }
        // A lost step becomes an ordinary failed result, so the session is told about it in the
        // same way as about a failed transfer.
        Result<StorageReplyRecord> result =
            sent ? std::move(*sent) : Result<StorageReplyRecord>(sent.failure());
        // The generation shows whether the session that began this read is still the open one, as
        // it may have ended during the transfer.
        return finish_restore_read(entered->state(), shared->generation, shared->top,
                                   std::move(result), shared->place);
    };
    auto finished = co_await step(app, std::move(finish));
    if (!finished || !*finished) {
        invoke.resolver.reject(!finished ? finished.error() : finished->error());
        co_return;
    }
    std::string frame = frame_storage_reply(**finished, shared->place.is_s3());
    invoke.resolver.resolve_bytes(Bytes(frame.begin(), frame.end()));
}

}  // namespace tessellarium
