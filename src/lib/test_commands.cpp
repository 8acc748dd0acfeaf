/*
 * Implements the test build's commands: call counting, payload echoes and redirection of network
 * fetches to test servers. Each command reads its arguments from the invoke and answers through
 * its resolver, rejecting and returning early when an argument cannot be read. The counters are
 * shared by all callers and guarded by one mutex.
 */
#include "lib/test_commands.h"

#ifdef TESSELLARIUM_TEST_BUILD

#include <map>
#include <mutex>
#include <string>

#include "clip_fetch/clip_fetch.h"
#include "clip_fetch/fetch_tls.h"
#include "framework/arguments.h"
#include "own_storage/sender.h"

namespace tessellarium {

namespace {

std::mutex calls_lock;
// Guarded by calls_lock. The transparent comparator lets find take a string_view, so a string is
// built only for a command's first call.
std::map<std::string, int, std::less<>> calls;

}  // namespace

void record_command_call(std::string_view command) {
    std::lock_guard guard(calls_lock);
    auto found = calls.find(command);
    if (found == calls.end())
        calls.emplace(std::string(command), 1);
    else
        ++found->second;
}

void test_command_calls(AppHandle&, Invoke& invoke) {
    nlohmann::json counts = nlohmann::json::object();
    {
        // The lock covers only the copying and is released before the answer is sent, so resolving
        // never holds up a command being counted.
        std::lock_guard guard(calls_lock);
        for (const auto& [command, count] : calls)
            counts[command] = count;
    }
    invoke.resolver.resolve(counts);
}

void test_echo(AppHandle&, Invoke& invoke) {
    if (const auto* bytes = invoke.bytes_payload())
        invoke.resolver.resolve_bytes(*bytes);
    else
        invoke.resolver.resolve(*invoke.json_payload());
}

// The invoke is taken by value because the coroutine frame must own it across the suspension. The
// app is only referenced and has to outlive the task.
Task<void> test_echo_async(AppHandle& app, Invoke invoke) {
    auto value = read_argument<nlohmann::json>(invoke, "value");
    if (!value) {
        invoke.resolver.reject(value.error());
        co_return;
    }
    // The job carries its own copy of the value, so it shares no data with this frame while it
    // runs on the pool.
    auto job = [copy = *value] { return copy; };
    auto passed = co_await app.runtime().blocking(std::move(job));
    if (!passed) {
        invoke.resolver.reject("failed");
        co_return;
    }
    invoke.resolver.resolve(*passed);
}

void test_framed(AppHandle&, Invoke& invoke) {
    auto header = read_argument<nlohmann::json>(invoke, "header");
    if (!header) {
        invoke.resolver.reject(header.error());
        return;
    }
    auto body = read_argument<std::string>(invoke, "body");
    if (!body) {
        invoke.resolver.reject(body.error());
        return;
    }
    // The span views the bytes of body without copying them, so body must stay alive through this
    // call. Its length counts bytes, not characters.
    invoke.resolver.resolve_framed(
        *header, std::span(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()));
}

void test_own_storage_reach(AppHandle&, Invoke& invoke) {
    auto anchor = read_argument<std::string>(invoke, "anchor");
    if (!anchor) {
        invoke.resolver.reject(anchor.error());
        return;
    }
    auto hosts = read_argument<nlohmann::json>(invoke, "hosts");
    if (!hosts) {
        invoke.resolver.reject(hosts.error());
        return;
    }
    if (!hosts->is_object()) {
        invoke.resolver.reject("bad-address");
        return;
    }
    own_storage::StorageTestReach reach;
    // The page fetch (clippings, calendar feeds) reaches the same test servers as the storage.
    clip_fetch::TestReach fetch_reach;
    // An empty object gives false here and leaves both address maps empty, which is how installing
    // the result below withdraws an earlier reach.
    reach.allow_loopback = !hosts->empty();
    fetch_reach.allow_loopback = reach.allow_loopback;
    // Both reaches are filled completely before either is installed, so one bad entry rejects the
    // call and leaves the previous settings as they were. A value that is not a string counts as a
    // bad address.
    for (const auto& [name, value] : hosts->items()) {
        auto address = value.is_string() ? net_guard::IpAddress::parse(value.get<std::string>())
                                         : std::nullopt;
        if (!address) {
            invoke.resolver.reject("bad-address");
            return;
        }
        reach.host_addresses[std::string(name)] = {*address};
        fetch_reach.host_addresses[std::string(name)] = {*address};
    }
    own_storage::set_storage_test_reach(std::move(reach));
    clip_fetch::set_test_reach(std::move(fetch_reach));
    fetch_tls::set_test_anchor(*anchor);
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium

#endif
