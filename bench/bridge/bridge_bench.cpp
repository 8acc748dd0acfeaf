// Bridge requests per second, client to scripted front end and back, for a small request and a
// 1 MiB note, beside the same exchange over a plain Unix socket line server with no handshake, MAC
// or front end (the transport's floor), in alternating rounds. Prints one line per round and case:
// case, bridge requests per second, plain socket requests per second, tab-separated.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    // A second argument keeps only the cases whose name starts with it, for profiling one case.
    std::string only = argc > 2 ? argv[2] : "";
    testing::UserFolders folders;
    testing::WorkerPool pool(4);
    testing::ScriptedFrontEnd front_end([](const BridgeRequest&) -> std::optional<std::string> {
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
            std::string line;
            line.reserve(64 + 1 + json.size() + 1);
            line.append(64, '0');
            line += ' ';
            line += json;
            line += '\n';
            client.send(line);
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
         {Case{"small request, 1 client", small, 1, 400},
          Case{"small request, 4 clients", small, 4, 200},
          Case{"1 MiB note, 1 client", note, 1, 20}, Case{"1 MiB note, 4 clients", note, 4, 10}}) {
        if (!std::string_view(test.name).starts_with(only))
            continue;
        for (int round = 0; round < rounds; ++round) {
            // The side that goes first swaps every round, so neither takes all the warm-up.
            Figures bridge, floor;
            if (round % 2 == 0) {
                bridge =
                    measure(test.name, test.clients, test.requests_each, bridge_request(test.json));
                floor =
                    measure(test.name, test.clients, test.requests_each, plain_request(test.json));
            } else {
                floor =
                    measure(test.name, test.clients, test.requests_each, plain_request(test.json));
                bridge =
                    measure(test.name, test.clients, test.requests_each, bridge_request(test.json));
            }
            std::printf("%s\t%.1f\t%.1f\n", test.name, bridge.requests_per_second,
                        floor.requests_per_second);
            std::fflush(stdout);
        }
    }

    service.shutdown();
    front_end.detach();
    plain.close();
    return 0;
}
