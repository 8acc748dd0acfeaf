// Bridge requests per second and median latency, client to scripted front end and back, for a
// small request and a 1 MiB note; beside them, the same exchange over a plain Unix socket line
// server with no handshake, MAC or front end (the transport's floor).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "bridge/bridge_test_support.h"

using namespace tessellarium::bridge;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> plain_line_server(LocalAcceptor& acceptor) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(tuple_awaitable);
        if (error)
            co_return;
        asio::co_spawn(
            acceptor.get_executor(),
            [](LocalSocket peer) -> asio::awaitable<void> {
                LineAccumulator reader(request_line_limit);
                auto state =
                    co_await read_bridge_line(peer, reader, Clock::now() + std::chrono::seconds(5));
                if (state == LineAccumulator::State::complete)
                    co_await write_bridge_line(peer, R"({"ok":true,"result":{"noteId":"n"}})");
            }(std::move(socket)),
            asio::detached);
    }
}

struct Figures {
    double requests_per_second = 0;
    double median_microseconds = 0;
};

Figures measure(const char* name, int clients, int requests_each,
                const std::function<bool()>& one_request) {
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<bool> failed{false};
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            for (int index = 0; index < requests_each; ++index) {
                auto begin = Clock::now();
                if (!one_request())
                    failed = true;
                latencies[client].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (failed)
        std::fprintf(stderr, "bridge_bench: a request of %s failed\n", name);
    std::vector<double> all;
    for (auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    return {all.size() / seconds, all[all.size() / 2]};
}

void report(const char* name, int clients, const Figures& bridge, const Figures& plain) {
    std::printf(
        "%-22s clients=%d  bridge: %8.0f req/s  median %8.1f us   plain socket: %8.0f req/s  "
        "median %8.1f us   (bridge/plain latency %.2fx)\n",
        name, clients, bridge.requests_per_second, bridge.median_microseconds,
        plain.requests_per_second, plain.median_microseconds,
        bridge.median_microseconds / plain.median_microseconds);
}

}  // namespace

int main() {
    testing::UserFolders folders;
    testing::WorkerPool pool(4);
    testing::ScriptedFrontEnd front_end([](const nlohmann::json&) -> std::optional<std::string> {
        return R"({"ok":true,"result":{"noteId":"n"}})";
    });
    BridgeService service(pool.executor(), front_end, folders.bridge());
    front_end.attach(service);
    if (auto answer = pool.run(service.start("main")); answer.error) {
        std::fprintf(stderr, "bridge_bench: %s\n", answer.error->c_str());
        return 1;
    }
    auto pointer = testing::read_pointer(folders.pointer_path());

    std::filesystem::path plain_path = folders.runtime / "plain.sock";
    LocalAcceptor plain(pool.executor(),
                        asio::local::stream_protocol::endpoint(plain_path.string()));
    asio::co_spawn(pool.executor(), plain_line_server(plain), asio::detached);

    std::string small = R"({"method":"notes.read","params":{"id":"0123456789"},"client":"cli"})";
    nlohmann::json note_request = {{"method", "notes.create"},
                                   {"params", {{"markdown", std::string(1 << 20, 'x')}}},
                                   {"client", "cli"}};
    std::string note = note_request.dump();

    auto bridge_request = [&](const std::string& json) {
        return [&, json] {
            testing::RawClient client(pointer->endpoint);
            auto reply = client.request(pointer->key, json);
            return reply && reply->find("\"ok\":true") != std::string::npos;
        };
    };
    auto plain_request = [&](const std::string& json) {
        return [&, json] {
            testing::RawClient client(plain_path);
            client.send(std::string(64, '0') + " " + json + "\n");
            return client.read_line().has_value();
        };
    };

    struct Case {
        const char* name;
        const std::string& json;
        int clients;
        int requests_each;
    };
    for (const Case& test :
         {Case{"small request", small, 1, 2000}, Case{"small request", small, 4, 1000},
          Case{"1 MiB note", note, 1, 100}, Case{"1 MiB note", note, 4, 50}}) {
        Figures bridge =
            measure(test.name, test.clients, test.requests_each, bridge_request(test.json));
        Figures floor =
            measure(test.name, test.clients, test.requests_each, plain_request(test.json));
        report(test.name, test.clients, bridge, floor);
    }

    service.shutdown();
    front_end.detach();
    plain.close();
    return 0;
}
