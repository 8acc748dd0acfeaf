// Lookup plus Brotli decompression of the largest embedded asset (`asset-bench embedded`), or its
// peer, a plain read of the same file from the front end's build output (`asset-bench plain`):
// prints the nanoseconds one takes, the mean over about a quarter of a second of runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/embedded_assets.h"

namespace {

using Clock = std::chrono::steady_clock;

// The plain peer: open, size, one read into a fresh buffer, close.
std::vector<char> read_file(const std::string& path) {
    std::vector<char> bytes;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return bytes;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            auto got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
            if (got <= 0) {
                bytes.resize(done);
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(descriptor);
    return bytes;
}

template <class Work>
double nanoseconds_per_run(int runs, Work work) {
    work();  // warm caches first
    auto start = Clock::now();
    for (int run = 0; run < runs; ++run) {
        work();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "embedded" && mode != "plain") {
        std::fprintf(stderr, "usage: asset-bench embedded|plain\n");
        return 2;
    }
    std::string error;
    auto table = tessellarium::context::embedded_asset_table(&error);
    if (!table || table->files().empty()) {
        std::fprintf(stderr, "asset-bench: no embedded table: %s\n", error.c_str());
        return 1;
    }
    const tessellarium::context::AssetFile* largest = &table->files().front();
    for (const auto& file : table->files()) {
        if (file.size > largest->size) {
            largest = &file;
        }
    }
    const std::string key(largest->key);
    const std::string raw_path = std::string(TESSELLARIUM_ASSET_SITE) + key;
    if (read_file(raw_path).size() != largest->size && !key.ends_with(".html")) {
        std::fprintf(stderr, "asset-bench: %s differs from the embedded copy\n", raw_path.c_str());
        return 1;
    }
    // Both sides run as many times, set by roughly a quarter of a second of decompression.
    double once = nanoseconds_per_run(
        3, [&] { (void)tessellarium::context::AssetTable::decompress(*table->resolve(key)); });
    int runs = static_cast<int>(std::max(20.0, 2.5e8 / std::max(once, 1.0)));

    std::size_t sink = 0;
    double taken = mode == "embedded"
                       ? nanoseconds_per_run(runs,
                                             [&] {
                                                 auto bytes =
                                                     tessellarium::context::AssetTable::decompress(
                                                         *table->resolve(key));
                                                 sink += bytes ? bytes->size() : 0;
                                             })
                       : nanoseconds_per_run(runs, [&] { sink += read_file(raw_path).size(); });
    std::printf("%.0f\n", taken);
    return sink == 0 ? 1 : 0;
}
