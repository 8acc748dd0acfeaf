// Puts and gets one object of the given size through the native sender and prints the seconds
// each took as JSON. Arguments: port key-id secret size-bytes ca.pem
#include "clip_fetch/fetch_tls.h"
#include "own_storage/sender.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace tessellarium;
using namespace tessellarium::own_storage;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s port key-id secret size ca.pem\n", argv[0]);
        return 2;
    }
    std::ifstream ca_file(argv[5]);
    std::stringstream ca;
    ca << ca_file.rdbuf();
    fetch_tls::set_test_anchor(ca.str());
    StorageTestReach reach;
    reach.allow_loopback = true;
    reach.host_addresses["fetch.test"] = {*net_guard::IpAddress::parse("127.0.0.1")};
    set_storage_test_reach(reach);

    Pin pin{std::string(64, 'b'), "fetch.test", static_cast<std::uint16_t>(std::stoi(argv[1])),
            S3Target{"notes", "us-east-1", "path", argv[2]}};
    std::string secret = argv[3];
    std::string payload(std::stoull(argv[4]), '\0');
    for (std::size_t index = 0; index < payload.size(); ++index) {
        payload[index] = static_cast<char>((index * 2654435761u) >> 13);
    }
    StorageOp op{};
    op.target = StorageTarget{TargetKind::blob, "0f8fad5b-d9cb-469f-a165-70867728950e", {}, {}};
    op.index = StorageOpIndex::put;
    auto put = build_storage_request(pin, op);
    op.index = StorageOpIndex::get;
    auto get = build_storage_request(pin, op);
    if (!put || !get) {
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    auto stored = send_storage_request(*put, payload, pin, secret, StorageOpIndex::put);
    double put_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    auto read = send_storage_request(*get, std::nullopt, pin, secret, StorageOpIndex::get);
    double get_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!stored || stored->status != 200 || !read || read->status != 200 || read->body != payload) {
        std::fprintf(stderr, "transfer failed: %s\n",
                     !stored ? stored.error().c_str()
                     : !read ? read.error().c_str()
                             : "status or body differs");
        return 1;
    }
    std::printf("{\"client\":\"native\",\"putSeconds\":%.3f,\"getSeconds\":%.3f}\n", put_seconds,
                get_seconds);
    return 0;
}
