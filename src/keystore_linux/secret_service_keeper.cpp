/*
 * Keeps one random master key per profile as a hex text item in the desktop's Secret Service. Both
 * public calls connect, search by key name and sort the matches into readable keys and locked
 * items. Wrapping reuses a readable key or creates one, and gives up when anything needed is
 * locked. Unwrapping returns each readable key as a candidate and, only when none is readable and
 * the caller allows it, asks the user to unlock. Statuses tell an unreachable service, a locked
 * keyring, a cancelled prompt and other failures apart.
 */
#include "keystore_linux/secret_service_keeper.h"

#include <cstring>
#include <string>

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "keystore/master_key_seal.h"

namespace tessellarium::keystore {

namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so another application's item
// with an equal "key-name" is not found. Changing the name or the attribute would hide the items
// already stored. The null entry ends the attribute list.
const SecretSchema master_key_schema = {"app.tessellarium.KeyStore",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"key-name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

template <class T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using GObjectPointer = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
    // GLib expects the error pointer to be null on entry, so an earlier error is cleared first.
    // That lets one holder serve several calls in a row.
    GError** out() {
        g_clear_error(&error);
        return &error;
    }
};

// A list of SecretItem references as libsecret hands them out; the list owns them.
class ItemList {
public:
    ItemList() = default;
    // Takes over both the list nodes and the reference held by each entry. A null list is simply
    // an empty one.
    explicit ItemList(GList* items) : items_(items) {}
    ~ItemList() { g_list_free_full(items_, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    GList* get() const { return items_; }

private:
    GList* items_ = nullptr;
};

// The table owns copies of its key and value, and the caller owns the table. The value is copied
// by length, so key_name need not be null-terminated.
GHashTable* attributes_for(const KeyStoreProfile& profile) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("key-name"),
                        g_strndup(profile.key_name.data(), profile.key_name.size()));
    return attributes;
}

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

GObjectPointer<SecretService> connect() {
    GErrorHolder error;
    return GObjectPointer<SecretService>(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
}

std::optional<ItemList> search(SecretService* service, const KeyStoreProfile& profile) {
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attributes_for(profile));
    GErrorHolder error;
    GList* found = secret_service_search_sync(service, &master_key_schema, attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, error.out());
    // A null list is also the normal answer for no matches, so only the error tells a failed
    // search from an empty one.
    if (error.error)
        return std::nullopt;
    // Built in place because ItemList can be neither copied nor moved.
    return std::optional<ItemList>(std::in_place, found);
}

// The master key held by an unlocked item, or nothing when its secret is not one.
std::optional<SecretBytes> master_key_of(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    // The search does not ask for secrets to be loaded, so a freshly found item usually has none
    // yet and it is fetched here.
    if (!value) {
        // A one-node list on the stack is enough, since the call only borrows it; it must not be
        // passed to g_list_free.
        GList single{item, nullptr, nullptr};
        GErrorHolder error;
        if (!secret_item_load_secrets_sync(&single, nullptr, error.out()))
            return std::nullopt;
        value = secret_item_get_secret(item);
        if (!value)
            return std::nullopt;
    }
    gsize length = 0;
    const gchar* text = secret_value_get(value, &length);
    std::optional<Bytes> decoded;
    // Hex takes two characters per byte, so a 32-byte key must be exactly 64 characters long.
    // Decoding has to happen before the unref below, because text points into value.
    if (text && length == 2 * master_key_size)
        decoded = hex_decode(std::string_view(text, length));
    secret_value_unref(value);
    if (!decoded || decoded->size() != master_key_size)
        return std::nullopt;
    SecretBytes key(*decoded);
    // Wipes the plain decoded buffer now that the key has been built from it, so its bytes do not
    // linger after it is freed.
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return key;
}

// Null covers both a failed call and a service without a default collection; the caller reports
// either as failed.
GObjectPointer<SecretCollection> default_collection(SecretService* service) {
    GErrorHolder error;
    return GObjectPointer<SecretCollection>(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
}

// Sorts search results by whether their secret can be read without unlocking. The locked pointers
// are valid only while the ItemList they came from is alive.
struct Keys {
    std::vector<SecretBytes> unlocked;
    std::vector<SecretItem*> locked;  // borrowed from the item list
};

// An unlocked item whose secret is not a valid master key lands in neither list. A wrap that finds
// nothing else then goes on to create a new item, as if that one did not exist.
Keys keys_of(const ItemList& items) {
    Keys keys;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            keys.locked.push_back(item);
        } else if (auto key = master_key_of(item)) {
            keys.unlocked.push_back(std::move(*key));
        }
    }
    return keys;
}

MasterKeys found(std::vector<SecretBytes> keys) {
    MasterKeys result{MasterKeys::Status::found, {}};
    result.keys = std::move(keys);
    return result;
}

// Unlocks `object_paths` through the service's Unlock method and its prompt, withdrawing the
// prompt (Dismiss) when it stays unanswered for `limit`. This talks D-Bus directly because
// cancelling libsecret's own prompt call leaves it waiting forever.
enum class UnlockOutcome { unlocked, cancelled, failed };

// Filled in by the two callbacks and polled by the waiting loop. All of them run on the thread
// that iterates the private main context, so no locking is needed.
struct PromptState {
    bool completed = false;
    bool dismissed = false;
    bool any_unlocked = false;
    bool timed_out = false;
};

void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer user_data) {
    auto* state = static_cast<PromptState*>(user_data);
    // A signal of another shape is ignored and leaves the state untouched, so the wait then goes
    // on until the limit.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
        return;
    gboolean dismissed = FALSE;
    GVariant* result = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    state->completed = true;
    state->dismissed = dismissed;
    if (result) {
        // For an unlock, the result is the array of object paths that were opened. An empty array
        // means the prompt ended without opening anything.
        if (g_variant_is_of_type(result, G_VARIANT_TYPE("ao")))
            state->any_unlocked = g_variant_n_children(result) > 0;
        g_variant_unref(result);
    }
}

gboolean on_prompt_limit(gpointer user_data) {
    static_cast<PromptState*>(user_data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

constexpr const char* secrets_bus_name = "org.freedesktop.secrets";
constexpr const char* prompt_interface = "org.freedesktop.Secret.Prompt";

// Blocks the calling thread until the prompt completes or the limit passes. The outcome is
// unlocked as soon as at least one of the paths was opened, so the caller must still check which
// items can be read.
UnlockOutcome unlock_with_prompt(SecretService* service,
                                 const std::vector<std::string>& object_paths,
                                 std::chrono::milliseconds limit) {
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    if (!connection || object_paths.empty())
        return UnlockOutcome::failed;

    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    for (const std::string& path : object_paths)
        g_variant_builder_add(&paths, "o", path.c_str());
    GErrorHolder error;
    // The call consumes the floating variant built from paths, so neither needs freeing here. The
    // -1 selects GDBus's default timeout.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, secrets_bus_name, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "Unlock", g_variant_new("(ao)", &paths), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, error.out());
    if (!reply)
        return UnlockOutcome::failed;
    GVariant* unlocked = nullptr;
    const gchar* prompt_path = nullptr;
    // "@ao" hands out a new reference that must be released, while "&o" only borrows the string
    // from reply. The path is therefore copied into prompt before reply is released.
    g_variant_get(reply, "(@ao&o)", &unlocked, &prompt_path);
    bool unlocked_at_once = g_variant_n_children(unlocked) > 0;
    std::string prompt(prompt_path);
    g_variant_unref(unlocked);
    g_variant_unref(reply);
    // The path "/" is the service's way of saying that no prompt is needed, so the first reply is
    // already the final answer.
    if (prompt == "/")
        return unlocked_at_once ? UnlockOutcome::unlocked : UnlockOutcome::failed;

    // The prompt's Completed signal and the time limit are served by a main context of this call
    // alone, so nothing else running on the thread is disturbed.
    GMainContext* context = g_main_context_new();
    // Must come before the subscription: GDBus delivers a signal to the context that was the
    // thread default when it was subscribed. Otherwise the loop below would never see it.
    g_main_context_push_thread_default(context);
    PromptState state;
    // Subscribed before Prompt is called, so that a prompt which completes immediately is not
    // missed.
    guint subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, prompt_interface, "Completed", prompt.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, &state, nullptr);
    // The clock starts before the Prompt call, so time spent in that call counts against the
    // limit. Neither callback can run until the loop below iterates the context.
    GSource* limit_source = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(limit_source, on_prompt_limit, &state, nullptr);
    g_source_attach(limit_source, context);

    GVariant* shown = g_dbus_connection_call_sync(
        connection, secrets_bus_name, prompt.c_str(), prompt_interface, "Prompt",
        g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
    bool prompting = shown != nullptr;
    if (shown)
        g_variant_unref(shown);
    // Each iteration sleeps until a source is ready. The timer guarantees a wake-up even if the
    // service never answers.
    while (prompting && !state.completed && !state.timed_out)
        g_main_context_iteration(context, TRUE);
    // Reached only when the limit passed first. Dismiss is best effort: its error is ignored, and
    // it may take at most 5 seconds, so a stuck service adds only that much to the wait.
    if (prompting && !state.completed) {
        GVariant* dismissed = g_dbus_connection_call_sync(
            connection, secrets_bus_name, prompt.c_str(), prompt_interface, "Dismiss", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (dismissed)
            g_variant_unref(dismissed);
    }

    // Both callbacks hold a pointer to state on this stack frame, so they must be detached before
    // the function returns.
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_source_destroy(limit_source);
    g_source_unref(limit_source);
    // Let the unsubscription's pending callbacks drain before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    // A Prompt call that fails outright is a fault. A prompt that was shown but timed out, was
    // dismissed or opened nothing counts as the user's refusal.
    if (!prompting)
        return UnlockOutcome::failed;
    if (!state.completed || state.dismissed)
        return UnlockOutcome::cancelled;
    return state.any_unlocked ? UnlockOutcome::unlocked : UnlockOutcome::cancelled;
}

}  // namespace

SecretServiceKeeper::SecretServiceKeeper(std::chrono::milliseconds prompt_limit)
    : prompt_limit_(prompt_limit) {}

// Returns exactly one key on success. Search and creation are separate service calls, so callers
// must serialise wraps of the same profile, across processes too; otherwise two could both find
// nothing and store two different keys.
MasterKeys SecretServiceKeeper::master_key_for_wrap(const KeyStoreProfile& profile) {
    auto service = connect();
    if (!service)
        return {MasterKeys::Status::unreachable, {}};
    // Only a service that cannot be reached at all means "no protection here"; a search that
    // fails on a reachable one is a passing fault.
    auto items = search(service.get(), profile);
    if (!items)
        return {MasterKeys::Status::failed, {}};
    Keys keys = keys_of(*items);
    if (!keys.unlocked.empty()) {
        std::vector<SecretBytes> first;
        // If several items exist, one is enough for a new wrap. Unwrapping is handed every
        // readable key, so handles made with the others still have their candidate.
        first.push_back(std::move(keys.unlocked.front()));
        return found(std::move(first));
    }
    // A locked key is not replaced: its handles would open again once the keyring is unlocked.
    if (!keys.locked.empty())
        return {MasterKeys::Status::locked, {}};

    auto collection = default_collection(service.get());
    if (!collection)
        return {MasterKeys::Status::failed, {}};
    // Storing an item in a locked collection would require unlocking it, and this path must not
    // prompt.
    if (secret_collection_get_locked(collection.get()))
        return {MasterKeys::Status::locked, {}};
    auto fresh = random_bytes(master_key_size);
    if (!fresh)
        return {MasterKeys::Status::failed, {}};
    std::string text = hex_lower(fresh->view());
    SecretValue* value =
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    // secret_value_new made its own copy of the text, so this one can be wiped at once.
    OPENSSL_cleanse(text.data(), text.size());
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attributes_for(profile));
    std::string label = "Tessellarium key store (" + std::string(profile.key_name) + ")";
    GErrorHolder error;
    // Without the replace flag this adds an item rather than overwriting a match.
    GObjectPointer<SecretItem> item(secret_item_create_sync(
        collection.get(), &master_key_schema, attributes.get(), label.c_str(), value,
        SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
    secret_value_unref(value);
    if (!item)
        return {MasterKeys::Status::failed, {}};
    // The key is handed out only after the item was stored, so no secret is ever wrapped under a
    // key that was not saved.
    std::vector<SecretBytes> created;
    created.push_back(std::move(*fresh));
    return found(std::move(created));
}

// Never creates a key, since a new one could not open an existing handle. One readable key is
// enough to skip the prompt, even if other matches are locked.
MasterKeys SecretServiceKeeper::master_keys_for_unwrap(const KeyStoreProfile& profile,
                                                       bool interactive) {
    auto service = connect();
    if (!service)
        return {MasterKeys::Status::unreachable, {}};
    auto items = search(service.get(), profile);
    if (!items)
        return {MasterKeys::Status::failed, {}};
    Keys keys = keys_of(*items);
    if (!keys.unlocked.empty())
        return found(std::move(keys.unlocked));
    // Nothing matched, or the matches held no valid key, so unlocking could not help.
    if (keys.locked.empty())
        return {MasterKeys::Status::failed, {}};
    if (!interactive)
        return {MasterKeys::Status::locked, {}};

    std::vector<std::string> object_paths;
    for (SecretItem* item : keys.locked)
        object_paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
    UnlockOutcome outcome = unlock_with_prompt(service.get(), object_paths, prompt_limit_);
    if (outcome == UnlockOutcome::cancelled)
        return {MasterKeys::Status::cancelled, {}};
    if (outcome == UnlockOutcome::failed)
        return {MasterKeys::Status::failed, {}};

    // The cached locked flag of these items may lag behind; read their secrets directly.
    std::vector<SecretBytes> opened;
    // The prompt may have opened only some of the items. Those that still cannot be read are
    // skipped, and the call fails only when none yields a key. The pointers remain valid because
    // items is still in scope.
    for (SecretItem* item : keys.locked) {
        if (auto key = master_key_of(item))
            opened.push_back(std::move(*key));
    }
    if (opened.empty())
        return {MasterKeys::Status::failed, {}};
    return found(std::move(opened));
}

}  // namespace tessellarium::keystore
