#include "keystore_linux/secret_service_keeper.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <libsecret/secret.h>

#include "keystore/master_key_seal.h"

namespace tessellarium::keystore {

namespace {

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
    GError** out() {
        g_clear_error(&error);
        return &error;
    }
};

// A list of SecretItem references as libsecret hands them out; the list owns them.
class ItemList {
public:
    ItemList() = default;
    explicit ItemList(GList* items) : items_(items) {}
    ~ItemList() { g_list_free_full(items_, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    GList* get() const { return items_; }

private:
    GList* items_ = nullptr;
};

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
    if (error.error)
        return std::nullopt;
    return std::optional<ItemList>(std::in_place, found);
}

// The master key held by an unlocked item, or nothing when its secret is not one.
std::optional<SecretBytes> master_key_of(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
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
    if (text && length == 2 * master_key_size)
        decoded = hex_decode(std::string_view(text, length));
    secret_value_unref(value);
    if (!decoded || decoded->size() != master_key_size)
        return std::nullopt;
    SecretBytes key(*decoded);
    std::memset(decoded->data(), 0, decoded->size());
    return key;
}

GObjectPointer<SecretCollection> default_collection(SecretService* service) {
    GErrorHolder error;
    return GObjectPointer<SecretCollection>(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
}

struct Keys {
    std::vector<SecretBytes> unlocked;
    std::vector<SecretItem*> locked;  // borrowed from the item list
};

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

// Runs the unlock prompt for `objects`, withdrawing it after `limit`.
enum class UnlockOutcome { unlocked, cancelled, failed };

UnlockOutcome unlock_with_prompt(SecretService* service, GList* objects,
                                 std::chrono::milliseconds limit) {
    GObjectPointer<GCancellable> cancellable(g_cancellable_new());
    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
    // Cancelling makes libsecret dismiss the prompt, so an unanswered dialog does not linger.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished_signal.wait_for(lock, limit, [&] { return finished; }))
            g_cancellable_cancel(cancellable.get());
    });
    GList* unlocked = nullptr;
    GErrorHolder error;
    secret_service_unlock_sync(service, objects, cancellable.get(), &unlocked, error.out());
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finished_signal.notify_all();
    watchdog.join();
    bool any_unlocked = unlocked != nullptr;
    g_list_free_full(unlocked, g_object_unref);
    if (error.error) {
        return g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                   ? UnlockOutcome::cancelled
                   : UnlockOutcome::failed;
    }
    // A dismissed prompt ends without an error and with nothing unlocked.
    return any_unlocked ? UnlockOutcome::unlocked : UnlockOutcome::cancelled;
}

}  // namespace

SecretServiceKeeper::SecretServiceKeeper(std::chrono::milliseconds prompt_limit)
    : prompt_limit_(prompt_limit) {}

MasterKeys SecretServiceKeeper::master_key_for_wrap(const KeyStoreProfile& profile) {
    auto service = connect();
    if (!service)
        return {MasterKeys::Status::unreachable, {}};
    auto items = search(service.get(), profile);
    if (!items)
        return {MasterKeys::Status::unreachable, {}};
    Keys keys = keys_of(*items);
    if (!keys.unlocked.empty()) {
        std::vector<SecretBytes> first;
        first.push_back(std::move(keys.unlocked.front()));
        return found(std::move(first));
    }
    // A locked key is not replaced: its handles would open again once the keyring is unlocked.
    if (!keys.locked.empty())
        return {MasterKeys::Status::locked, {}};

    auto collection = default_collection(service.get());
    if (!collection)
        return {MasterKeys::Status::failed, {}};
    if (secret_collection_get_locked(collection.get()))
        return {MasterKeys::Status::locked, {}};
    auto fresh = random_bytes(master_key_size);
    if (!fresh)
        return {MasterKeys::Status::failed, {}};
    std::string text = hex_lower(fresh->view());
    SecretValue* value =
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    std::fill(text.begin(), text.end(), '\0');
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attributes_for(profile));
    std::string label = "Tessellarium key store (" + std::string(profile.key_name) + ")";
    GErrorHolder error;
    GObjectPointer<SecretItem> item(secret_item_create_sync(
        collection.get(), &master_key_schema, attributes.get(), label.c_str(), value,
        SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
    secret_value_unref(value);
    if (!item)
        return {MasterKeys::Status::failed, {}};
    std::vector<SecretBytes> created;
    created.push_back(std::move(*fresh));
    return found(std::move(created));
}

MasterKeys SecretServiceKeeper::master_keys_for_unwrap(const KeyStoreProfile& profile,
                                                       bool interactive) {
    auto service = connect();
    if (!service)
        return {MasterKeys::Status::unreachable, {}};
    auto items = search(service.get(), profile);
    if (!items)
        return {MasterKeys::Status::unreachable, {}};
    Keys keys = keys_of(*items);
    if (!keys.unlocked.empty())
        return found(std::move(keys.unlocked));
    if (keys.locked.empty())
        return {MasterKeys::Status::failed, {}};
    if (!interactive)
        return {MasterKeys::Status::locked, {}};

    GList* objects = nullptr;
    for (SecretItem* item : keys.locked)
        objects = g_list_append(objects, item);
    UnlockOutcome outcome = unlock_with_prompt(service.get(), objects, prompt_limit_);
    g_list_free(objects);
    if (outcome == UnlockOutcome::cancelled)
        return {MasterKeys::Status::cancelled, {}};
    if (outcome == UnlockOutcome::failed)
        return {MasterKeys::Status::failed, {}};

    auto after = search(service.get(), profile);
    if (!after)
        return {MasterKeys::Status::failed, {}};
    Keys unlocked = keys_of(*after);
    if (unlocked.unlocked.empty())
        return {MasterKeys::Status::failed, {}};
    return found(std::move(unlocked.unlocked));
}

}  // namespace tessellarium::keystore
