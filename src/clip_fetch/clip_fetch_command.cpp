#include "clip_fetch/clip_fetch_command.h"

#include "clip_fetch/clip_fetch.h"
#include "framework/arguments.h"

namespace tessellarium {

Task<void> clip_fetch_command(AppHandle& app, Invoke invoke) {
    auto url = read_argument<std::string>(invoke, "url");
    if (!url) {
        invoke.resolver.reject(url.error());
        co_return;
    }
    auto kind = read_argument<std::string>(invoke, "kind");
    if (!kind) {
        invoke.resolver.reject(kind.error());
        co_return;
    }
    // The fetch keeps its own 20-second limit, so the pool thread comes back in bounded time.
    auto job = [url = std::move(*url), kind = std::move(*kind)] {
        return clip_fetch::clip_fetch(url, kind);
    };
    auto fetched = co_await app.runtime().blocking(std::move(job));
    if (!fetched) {
        invoke.resolver.reject("failed");
        co_return;
    }
    if (fetched->ok())
        invoke.resolver.resolve_bytes(fetched->frame());
    else
        invoke.resolver.reject(fetched->error());
}

}  // namespace tessellarium
