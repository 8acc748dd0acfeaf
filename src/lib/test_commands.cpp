#include "lib/test_commands.h"

#ifdef TESSELLARIUM_TEST_BUILD

#include "framework/arguments.h"

namespace tessellarium {

void test_echo(AppHandle&, Invoke& invoke) {
    if (const auto* bytes = invoke.bytes_payload())
        invoke.resolver.resolve_bytes(*bytes);
    else
        invoke.resolver.resolve(*invoke.json_payload());
}

Task<void> test_echo_async(AppHandle& app, Invoke invoke) {
    auto value = read_argument<nlohmann::json>(invoke, "value");
    if (!value) {
        invoke.resolver.reject(value.error());
        co_return;
    }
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
    invoke.resolver.resolve_framed(
        *header, std::span(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()));
}

}  // namespace tessellarium

#endif
