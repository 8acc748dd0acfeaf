// Signs the same small S3 PUT (1 KiB body) again and again for about a second and prints the
// requests signed per second as JSON.
#include "own_storage/signing.h"

#include <chrono>
#include <cstdio>

using namespace tessellarium::own_storage;

int main() {
    StorageHttpRequest request;
    request.method = "PUT";
    request.url = *parse_url("https://s3.example.com/notes-bucket/" + std::string(64, 'a') +
                             "/0f8fad5b-d9cb-469f-a165-70867728950e");
    request.headers = {{"content-type", "application/octet-stream"}, {"if-none-match", "*"}};
    std::string body(1024, 'x');
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    long signed_count = 0;
    std::size_t sink = 0;
    while (Clock::now() - start < std::chrono::seconds(1)) {
        for (int round = 0; round < 100; ++round) {
            auto headers =
                sign_sigv4(request, body, "eu-west-1", "AKIAIOSFODNN7EXAMPLE",
                           "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", 1700000000 + round);
            sink += headers.authorization.size();
            ++signed_count;
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("{\"signer\":\"native\",\"requestsPerSecond\":%.0f,\"check\":%zu}\n",
                signed_count / seconds, sink % 10);
    return 0;
}
