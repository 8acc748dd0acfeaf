/*
 * Runs the command bodies inside a fake app, from JSON payload to reply. Each test first registers
 * an in-memory key store, which the bodies then find instead of creating the Linux one; `call`
 * spawns the coroutine and waits for its resolver to answer. The fake keeper hands out one fixed
 * key, so a handle made by one command can be opened by the next. The expected error texts are
 * compared literally, which makes them part of what the page can rely on.
 */
#include "keystore_commands/keystore_command_bodies.h"

#include <future>

#include <gtest/gtest.h>

#include "framework/testing_app.h"
#include "keystore/key_store.h"

namespace tessellarium {
namespace {

using namespace keystore;

// Gives out a new hold at once for whatever profile is asked, so waiting between lock holders is
// not exercised here.
class PassThroughLocks : public ProfileLocks {
public:
    std::unique_ptr<ProfileLockHold> hold(std::string_view) override {
        return std::make_unique<ProfileLockHold>();
    }
};

// Returns the same key for wrapping and unwrapping and ignores both the profile and the flag, so a
// handle created in a test opens with `interactive` true or false.
class OneKeyKeeper : public SecretKeeper {
public:
    MasterKeys master_key_for_wrap(const KeyStoreProfile&) override { return keys(); }
    MasterKeys master_keys_for_unwrap(const KeyStoreProfile&, bool) override { return keys(); }

private:
    MasterKeys keys() {
        MasterKeys result{MasterKeys::Status::found, {}};
        result.keys.emplace_back(std::span<const std::uint8_t>(key));
        return result;
    }
    // 32 bytes, the length seal_with_master_key insists on.
    Bytes key = Bytes(32, 5);
};

// A key store with no TPM and, when `with_keeper`, an in-memory secret keeper.
class FakeKeyStore : public KeyStoreService {
public:
    explicit FakeKeyStore(bool with_keeper) : with_keeper_(with_keeper) {}
    KeyStorePlatform platform() override {
        // The null first pointer means no TPM. The others point into this object, so a platform
        // must not outlive its store; the command jobs ensure that by holding the shared pointer.
        return {nullptr, with_keeper_ ? &keeper_ : nullptr, &locks_};
    }

private:
    bool with_keeper_;
    OneKeyKeeper keeper_;
    PassThroughLocks locks_;
};

class KeyStoreCommandBodies : public ::testing::Test {
protected:
    // Must run before the first command that needs a store, because key_store_of creates a
    // LinuxKeyStore when none is managed yet.
    void use_key_store(bool with_keeper) {
        app.managed().manage<KeyStoreService>(std::make_shared<FakeKeyStore>(with_keeper));
    }

    using Body = Task<void> (*)(AppHandle&, Invoke);

    Reply call(Body body, const char* command, nlohmann::json payload) {
        // The resolver's callback fills this promise, turning the asynchronous answer into an
        // ordinary return value.
        std::promise<Reply> answer;
        Invoke invoke{command, std::move(payload), {}, "main", Resolver(command, [&](Reply reply) {
                          answer.set_value(std::move(reply));
                      })};
        app.runtime().spawn(body(app, std::move(invoke)));
        auto future = answer.get_future();
        // Ten seconds without an answer marks the test as failed, but get() below still waits for
        // the reply.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    static void expect_error(const Reply& reply, std::string_view text) {
        EXPECT_EQ(reply.kind, Reply::Kind::error);
        EXPECT_EQ(reply.error, text);
    }

    testing::FakeApp app;
};

TEST_F(KeyStoreCommandBodies, CreateThenOpenAnswersTheGrantAndItsSecret) {
    use_key_store(true);
    Reply created = call(device_key_create_command, "device_key_create", nlohmann::json::object());
    ASSERT_EQ(created.kind, Reply::Kind::json);
    std::string handle = created.value.at("handle");
    std::string secret = created.value.at("secret");
    EXPECT_EQ(handle.substr(0, 4), "dp1.");
    // The first ten characters are compared to pin the key order: the handle comes before the
    // secret in the text sent to the page.
    EXPECT_EQ(created.value.dump().substr(0, 10), "{\"handle\":");

    for (bool interactive : {true, false}) {
        nlohmann::json payload{{"handle", handle}, {"interactive", interactive}};
        Reply opened = call(device_key_open_command, "device_key_open", payload);
        ASSERT_EQ(opened.kind, Reply::Kind::json) << opened.error;
        EXPECT_EQ(opened.value, secret);
    }
    // Only the four-character prefix changes, the rest of the handle stays valid. Whatever error
    // the unwrap gives, device_key_open reports it as "failed".
    expect_error(call(device_key_open_command, "device_key_open",
                      {{"handle", "do1." + handle.substr(4)}, {"interactive", false}}),
                 "failed");
}

TEST_F(KeyStoreCommandBodies, ArgumentsAreReadBeforeAnyWork) {
    use_key_store(true);
    // Both arguments are missing, yet the error names `handle`, the one read first.
    expect_error(call(device_key_open_command, "device_key_open", nlohmann::json::object()),
                 "invalid args `handle` for command `device_key_open`: command device_key_open "
                 "missing required key handle");
    expect_error(call(device_key_open_command, "device_key_open", {{"handle", "dp1.00"}}),
                 "invalid args `interactive` for command `device_key_open`: command "
                 "device_key_open missing required key interactive");
    Reply wrong_type = call(device_key_open_command, "device_key_open",
                            {{"handle", "dp1.00"}, {"interactive", "yes"}});
    EXPECT_EQ(wrong_type.kind, Reply::Kind::error);
    // rfind limited to position 0 can match only at the start, so this is a prefix test that
    // leaves the reader's wording of the type mismatch open.
    EXPECT_EQ(
        wrong_type.error.rfind("invalid args `interactive` for command `device_key_open`: ", 0), 0u)
        << wrong_type.error;
    expect_error(call(biometric_key_create_command, "biometric_key_create", {{"reason", "Unlock"}}),
                 "invalid args `cancelLabel` for command `biometric_key_create`: command "
                 "biometric_key_create missing required key cancelLabel");
    // Deletion answers null whatever happens in its job, but an argument of the wrong type is
    // still rejected before the job is made.
    expect_error(call(biometric_key_delete_command, "biometric_key_delete", {{"handle", 7}}),
                 "invalid args `handle` for command `biometric_key_delete`: invalid type: "
                 "integer `7`, expected a string");
}

// With neither a TPM nor a keeper, nothing can protect a new key, so creation is refused instead
// of falling back to an unprotected one.
TEST_F(KeyStoreCommandBodies, WithoutProtectionCreationIsUnsupportedAndTheTpmMissing) {
    use_key_store(false);
    expect_error(call(device_key_create_command, "device_key_create", nlohmann::json::object()),
                 "unsupported");
    Reply missing =
        call(biometric_tpm_missing_command, "biometric_tpm_missing", nlohmann::json::object());
    // True means absent: biometric_tpm_missing negates key_store_tpm_usable.
    EXPECT_EQ(missing.value, true);
}

TEST_F(KeyStoreCommandBodies, BiometricCommandsAnswerThePlatformsFixedReplies) {
    use_key_store(true);
    nlohmann::json prompt{{"reason", "Unlock"}, {"cancelLabel", "Cancel"}};
    // The handle has a full-length shape, but biometric_key_open ignores its arguments, so the
    // "failed" below does not come from parsing it.
    std::string handle =
        "wh1.Tessellarium-bio-" + std::string(32, 'a') + "." + std::string(64, 'b');
    EXPECT_EQ(
        call(biometric_available_command, "biometric_available", nlohmann::json::object()).value,
        false);
    expect_error(call(biometric_key_create_command, "biometric_key_create", prompt), "unsupported");
    nlohmann::json open = prompt;
    open["handle"] = handle;
    expect_error(call(biometric_key_open_command, "biometric_key_open", open), "failed");
    Reply deleted =
        call(biometric_key_delete_command, "biometric_key_delete", {{"handle", handle}});
    // Success is reported although nothing was deleted; the reply kind tells this null apart from
    // an error.
    EXPECT_EQ(deleted.kind, Reply::Kind::json);
    EXPECT_TRUE(deleted.value.is_null());
    EXPECT_EQ(call(biometric_authenticate_command, "biometric_authenticate", prompt).value, false);
}

}  // namespace
}  // namespace tessellarium
