/*
 * Answers the window's requests about the folder that receives backup files: choosing it, asking
 * after it, writing a file to it in chunks, and looking up, deleting or revealing what is there.
 * The handlers check their input on the coroutine and then hand a job that owns its arguments to
 * answer_blocking(), which settles the resolver with the job's Reply; backup_dest_metered alone
 * answers without a job. The jobs share the single BackupDestination from destination(). A file is
 * opened by begin, filled by chunks and closed by finish or abort, the last three naming it by id.
 */
#include "backup_dest/commands.h"

#include "backup_dest/backup_dest.h"
#include "dialog_plugin/file_dialogs.h"
#include "framework/arguments.h"
#include "framework/body_buffers.h"
#include "gate/ipc_gate.h"
#include "shell_gate/shell.h"
#include "text/base64.h"

namespace tessellarium {

namespace {

using backup_dest::BackupDestination;

// One destination for the life of the process, placed in the folders of the first caller.
BackupDestination& destination(AppHandle& app) {
    // Initialization of a local static is thread-safe, which matters because the jobs call this
    // from pool threads.
    static BackupDestination instance(app.directories().roaming, app.directories().cache);
    return instance;
}

// Runs `job` on the blocking pool; a job that cannot be joined is "io".
template <class Job>
Task<void> answer_blocking(AppHandle& app, Resolver resolver, Job job) {
    // `app` is held by reference across the suspension and inside the jobs, so it has to outlive
    // both. An error Reply made by the job itself goes through answer() below; the reject is for a
    // job that gave no Reply.
    auto result = co_await app.runtime().blocking(std::move(job));
    if (!result) {
        resolver.reject("io");
        co_return;
    }
    resolver.answer(std::move(*result));
}

// Returns true when the invoke has already been rejected, so the caller must co_return at once and
// leave the resolver alone.
bool reject_unless_main(const Invoke& invoke) {
    if (auto main = ensure_main_window(invoke.window_label); !main) {
        invoke.resolver.reject(main.error());
        return true;
    }
    return false;
}

// Success carries no value here, so it is answered with JSON null; a failure passes its error on
// unchanged.
Reply reply_of(const Status& status) {
    return status ? Reply::from_json(nullptr) : Reply::from_error(status.error());
}

template <class T>
Reply reply_of(const Result<T>& result) {
    return result ? Reply::from_json(*result) : Reply::from_error(result.error());
}

}  // namespace

Task<void> backup_dest_pick(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    // Looked up before the job is posted but tested inside it, so a missing dialog service is
    // reported through the same Reply path as the other failures.
    auto dialogs = app.managed().get<dialog::FileDialogs>();
    auto job = [&app, dialogs]() -> Reply {
        if (!dialogs)
            return Reply::from_error("io");
        enter_native_dialog();
        // Pairs enter_native_dialog() with its counterpart on each return below. The guard lives
        // to the end of the job, so the dialog state also covers saving and describing the folder.
        struct Leave {
            ~Leave() { leave_native_dialog(); }
        } leave;
        auto picked = dialogs->show({dialog::DialogKind::pick_folder, {}, {}, {}, {}});
        // No folder picked is not an error: the answer is null and save() is not called.
        if (!picked)
            return Reply::from_json(nullptr);
        if (auto saved = destination(app).save(*picked); !saved)
            return Reply::from_error(saved.error());
        // Described after the save has succeeded, so a folder that could not be stored is not
        // reported back as the destination.
        auto described = backup_dest::describe_destination(*picked);
        return Reply::from_json({{"label", described.label}, {"path", described.path}});
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_status(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto job = [&app]() -> Reply {
        auto status = destination(app).status();
        // No status gives null rather than an error, so the caller has to test for null before
        // reading the fields.
        if (!status)
            return Reply::from_json(nullptr);
        return Reply::from_json(
            {{"label", status->label}, {"path", status->path}, {"reachable", status->reachable}});
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_begin(AppHandle& app, Invoke invoke) {
    auto name = read_argument<std::string>(invoke, "name");
    if (!name) {
        invoke.resolver.reject(name.error());
        co_return;
    }
    if (reject_unless_main(invoke))
        co_return;
    // The parsed result serves as a test and is dropped; begin() receives the original text.
    if (!backup_dest::parse_backup_file_name(*name)) {
        invoke.resolver.reject("bad-name");
        co_return;
    }
    // Tested here rather than in the job, so an empty cache path is answered without a trip to the
    // pool.
    if (app.directories().cache.empty()) {
        invoke.resolver.reject("io");
        co_return;
    }
    auto job = [&app, name = std::move(*name)]() mutable {
        return reply_of(destination(app).begin(std::move(name)));
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_chunk(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    // The body can be raw bytes, which leave no place for a named field, so the id comes from a
    // header.
    auto id = backup_dest::parse_backup_id(invoke.headers.get("x-backup-id"));
    if (!id) {
        invoke.resolver.reject("bad-id");
        co_return;
    }
    // Two body forms end in the same `bytes`: a raw buffer is moved out of the payload, and a JSON
    // object carries base64 text. For example {"b64":"AQID"} stands for the three bytes 1, 2, 3.
    // JSON that is no object, lacks "b64", holds something other than a string there or does not
    // decode is rejected with "io".
    Bytes bytes;
    if (auto* raw = std::get_if<Bytes>(&invoke.payload)) {
        bytes = std::move(*raw);
    } else {
        const nlohmann::json& body = std::get<nlohmann::json>(invoke.payload);
        auto found = body.is_object() ? body.find("b64") : body.end();
        std::optional<Bytes> decoded;
        if (body.is_object() && found != body.end() && found->is_string())
            decoded = base64_decode(found->get_ref<const std::string&>());
        if (!decoded) {
            invoke.resolver.reject("io");
            co_return;
        }
        bytes = std::move(*decoded);
    }
    // `mutable` lets the job move the captured bytes on to chunk(); that empties the capture, so
    // the job can run just once.
    auto job = [&app, id = *id, bytes = std::move(bytes)]() mutable {
        return reply_of(destination(app).chunk(id, std::move(bytes)));
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_finish(AppHandle& app, Invoke invoke) {
    // The arguments are read one after another, so with several bad ones the first in the order
    // id, size, sha256 decides the error.
    auto id = read_argument<std::uint32_t>(invoke, "id");
    if (!id) {
        invoke.resolver.reject(id.error());
        co_return;
    }
    auto size = read_argument<std::uint64_t>(invoke, "size");
    if (!size) {
        invoke.resolver.reject(size.error());
        co_return;
    }
    auto sha256 = read_argument<std::string>(invoke, "sha256");
    if (!sha256) {
        invoke.resolver.reject(sha256.error());
        co_return;
    }
    if (reject_unless_main(invoke))
        co_return;
    auto job = [&app, id = *id, size = *size, sha256 = std::move(*sha256)] {
        auto placed = destination(app).finish(id, size, sha256);
        if (!placed)
            return Reply::from_error(placed.error());
        // `ref` and `name` hold the same string; `ref` is the argument that backup_dest_exists and
        // backup_dest_delete read.
        return Reply::from_json(
            {{"ref", placed->name}, {"name", placed->name}, {"bytes", placed->bytes}});
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_abort(AppHandle& app, Invoke invoke) {
    auto id = read_argument<std::uint32_t>(invoke, "id");
    if (!id) {
        invoke.resolver.reject(id.error());
        co_return;
    }
    if (reject_unless_main(invoke))
        co_return;
    auto job = [&app, id = *id] { return reply_of(destination(app).abort(id)); };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_exists(AppHandle& app, Invoke invoke) {
    auto ref = read_argument<std::string>(invoke, "ref");
    if (!ref) {
        invoke.resolver.reject(ref.error());
        co_return;
    }
    if (reject_unless_main(invoke))
        co_return;
    auto job = [&app, ref = std::move(*ref)] { return reply_of(destination(app).exists(ref)); };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_delete(AppHandle& app, Invoke invoke) {
    auto ref = read_argument<std::string>(invoke, "ref");
    if (!ref) {
        invoke.resolver.reject(ref.error());
        co_return;
    }
    if (reject_unless_main(invoke))
        co_return;
    auto job = [&app, ref = std::move(*ref)] { return reply_of(destination(app).remove(ref)); };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_clear(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    // An empty roaming path is refused before the pool or the destination is involved.
    if (app.directories().roaming.empty()) {
        invoke.resolver.reject("io");
        co_return;
    }
    auto job = [&app] { return reply_of(destination(app).clear()); };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_reveal(AppHandle& app, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    auto job = [&app]() -> Reply {
        // Asked for afresh on each call, not remembered from the pick: when it fails, its error is
        // the answer and the shell is not called.
        auto folder = destination(app).reachable_destination();
        if (!folder)
            return Reply::from_error(folder.error());
        if (!shell_gate::reveal_paths_in_folder(shell_gate::desktop_shell(), *folder))
            return Reply::from_error("io");
        return Reply::from_json(nullptr);
    };
    co_await answer_blocking(app, invoke.resolver, std::move(job));
}

Task<void> backup_dest_metered(AppHandle&, Invoke invoke) {
    if (reject_unless_main(invoke))
        co_return;
    // A fixed answer given straight from the coroutine, with no use of the app handle or the pool.
    invoke.resolver.resolve(false);
}

}  // namespace tessellarium
