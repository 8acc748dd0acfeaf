/*
 * Rejects the command on each path, sending the unsuitable requests back before their picture is
 * copied.
 */
#include "avif/decode_avif_command.h"

#include "avif/decode_avif.h"

namespace tessellarium {

Task<void> decode_avif_command(AppHandle& app, Invoke invoke) {
    const Bytes* bytes = invoke.bytes_payload();
    if (!bytes) {
        invoke.resolver.reject(avif::decode_avif(avif::RequestBodyKind::json, {}));
        co_return;
    }
    if (bytes->size() > avif::most_picture_bytes) {
        invoke.resolver.reject(avif::decode_avif(avif::RequestBodyKind::raw_bytes, *bytes));
        co_return;
    }
    // The job owns a copy of the picture, so it does not lean on the request's buffer while this
    // coroutine is suspended.
    auto job = [picture = *bytes] {
        return avif::decode_avif(avif::RequestBodyKind::raw_bytes, picture);
    };
    auto answer = co_await app.runtime().blocking(std::move(job));
    invoke.resolver.reject(answer ? *answer : answer.error());
}

}  // namespace tessellarium
