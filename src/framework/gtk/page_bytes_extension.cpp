// Loaded by WebKit into the web process of each web view. It gives the application page one
// function that copies a raw call body into a memory region shared with the host and sends the
// host a short message naming the call; the host's answer comes back as that message's reply.
// Every check of the call (invoke key, page origin, window, permissions) is made by the host.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <string>

#include "framework/page_bytes.h"
#include "framework/schemes.h"

namespace {

using namespace tessellarium;

WebKitWebExtension* the_extension = nullptr;

struct Channel {
    std::uint8_t* region = nullptr;
    // One call at a time owns the region; the page sends others through the "ipc" scheme.
    bool busy = false;
};

// By page id, so that a function outliving its page finds nothing rather than a freed page.
std::map<guint64, Channel>& channels() {
    static std::map<guint64, Channel> instance;
    return instance;
}

std::string text_of(JSCValue* value) {
    if (!value || !jsc_value_is_string(value))
        return {};
    char* text = jsc_value_to_string(value);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

bool is_app_page(const char* uri) {
    if (!uri)
        return false;
    std::string_view text = uri;
    return text == app_origin || (text.starts_with(app_origin) && text.size() > app_origin.size() &&
                                  text[app_origin.size()] == '/');
}

struct PendingCall {
    guint64 page_id;
    JSCValue* done;
};

void call_done(JSCValue* done, PageBytesReplyKind kind, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(done, G_TYPE_UINT, static_cast<guint>(kind),
                                               JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    auto found = channels().find(pending->page_id);
    if (found != channels().end())
        found->second.busy = false;
    JSCContext* context = jsc_value_get_context(pending->done);
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(usay)"))) {
        JSCValue* text = jsc_value_new_string(context, "IPC call got no answer");
        call_done(pending->done, PageBytesReplyKind::error, text);
        g_object_unref(text);
    } else {
        guint32 kind = 0;
        const char* text = nullptr;
        GVariant* bytes = nullptr;
        g_variant_get(parameters, "(u&s@ay)", &kind, &text, &bytes);
        JSCValue* value = nullptr;
        if (kind == static_cast<guint32>(PageBytesReplyKind::bytes)) {
            gsize size = 0;
            gconstpointer data = g_variant_get_fixed_array(bytes, &size, 1);
            // Copied into memory the engine allocates: an ArrayBuffer over outside memory turns
            // off one of the engine's heap protections, which it refuses in this process.
            JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
            gsize length = 0;
            gpointer target = jsc_value_typed_array_get_data(array, &length);
            if (size && target && length == size)
                std::memcpy(target, data, size);
            value = jsc_value_typed_array_get_buffer(array);
            g_object_unref(array);
        } else {
            value = jsc_value_new_string(context, text);
        }
        g_variant_unref(bytes);
        auto reply_kind =
            kind <= 2 ? static_cast<PageBytesReplyKind>(kind) : PageBytesReplyKind::error;
        call_done(pending->done, reply_kind, value);
        g_object_unref(value);
    }
    if (reply)
        g_object_unref(reply);
    g_object_unref(pending->done);
    delete pending;
}

// (invokeKey, command, headersJson, Uint8Array, done) -> true when the call was sent; false
// leaves it to the caller's other path.
gboolean send_call(JSCValue* key, JSCValue* command, JSCValue* headers, JSCValue* body,
                   JSCValue* done, gpointer data) {
    guint64 page_id = GPOINTER_TO_SIZE(data);
    auto found = channels().find(page_id);
    if (found == channels().end() || found->second.busy || !found->second.region)
        return FALSE;
    if (!body || !jsc_value_is_typed_array(body) ||
        jsc_value_typed_array_get_type(body) != JSC_TYPED_ARRAY_UINT8 || !done ||
        !jsc_value_is_function(done))
        return FALSE;
    WebKitWebPage* page = webkit_web_extension_get_page(the_extension, page_id);
    if (!page)
        return FALSE;
    gsize length = 0;
    gpointer bytes = jsc_value_typed_array_get_data(body, &length);
    if (length > page_bytes_region_size)
        return FALSE;
    if (length)
        std::memcpy(found->second.region, bytes, length);
    found->second.busy = true;
    std::string key_text = text_of(key), command_text = text_of(command),
                headers_text = text_of(headers);
    GVariant* parameters = g_variant_new("(ssst)", key_text.c_str(), command_text.c_str(),
                                         headers_text.c_str(), static_cast<guint64>(length));
    WebKitUserMessage* message =
        webkit_user_message_new(std::string(page_bytes_call_message).c_str(), parameters);
    auto* pending = new PendingCall{page_id, JSC_VALUE(g_object_ref(done))};
    webkit_web_page_send_message_to_view(page, message, nullptr, replied, pending);
    return TRUE;
}

void page_gone(gpointer data, GObject*) {
    auto found = channels().find(GPOINTER_TO_SIZE(data));
    if (found == channels().end())
        return;
    if (found->second.region)
        ::munmap(found->second.region, page_bytes_region_size);
    channels().erase(found);
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    int descriptor = ::memfd_create("tessellarium-page-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return;
    void* region = MAP_FAILED;
    if (::ftruncate(descriptor, static_cast<off_t>(page_bytes_region_size)) == 0 &&
        ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        region = ::mmap(nullptr, page_bytes_region_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                        descriptor, 0);
    if (region == MAP_FAILED) {
        ::close(descriptor);
        return;
    }
    guint64 page_id = webkit_web_page_get_id(page);
    channels()[page_id] = Channel{static_cast<std::uint8_t*>(region), false};
    g_object_weak_ref(G_OBJECT(page), page_gone, GSIZE_TO_POINTER(page_id));
    GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&descriptor, 1);  // takes it
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        std::string(page_bytes_attach_message).c_str(), nullptr, descriptors);
    g_object_unref(descriptors);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    if (!webkit_frame_is_main_frame(frame) || !is_app_page(webkit_frame_get_uri(frame)))
        return;
    guint64 page_id = webkit_web_page_get_id(page);
    if (!channels().contains(page_id))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, std::string(page_bytes_function).c_str(), G_CALLBACK(send_call),
        GSIZE_TO_POINTER(page_id), nullptr, G_TYPE_BOOLEAN, 5, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
        JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    // Configurable, so that the IPC script can take it off the window once it holds it.
    jsc_value_object_define_property_data(global, std::string(page_bytes_function).c_str(),
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    the_extension = extension;
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared), nullptr);
}
