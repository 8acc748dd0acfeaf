/*
 * Produces the JavaScript that gives a page its side of the IPC protocol, by filling a fixed
 * template with the key, the window label and the addresses. In the page, invoke registers a pair
 * of callbacks, sends the call by one of three routes and settles a promise when runCallback finds
 * the matching number. Events are built on the same calls: listen registers a lasting callback and
 * passes its number to a command. The values go in as quoted string literals, so the template
 * itself has no quotes around its placeholders.
 */
#include "framework/ipc_script.h"

#include <nlohmann/json.hpp>

#include "framework/page_bytes.h"

namespace tessellarium {

namespace {

// The script leaves at once if it already ran or the page has another origin, so the key stays out
// of reach there. Answering one callback of a pair deletes the other. Raw bodies try the byte
// channel first, and a falsy result from it falls through to fetch. Once a fetch itself fails,
// postedOnly stays set and later calls go straight to posted messages; an HTTP error status does
// not cause that. Base64 is built in pieces of 0x8000 bytes because apply passes each byte as an
// argument. The internals object is frozen and cannot be redefined.
constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TESSELLARIUM_INTERNALS__')) return;
  if (window.location.origin !== @ORIGIN@) return;
  const invokeKey = @KEY@;
  const windowLabel = @LABEL@;
  const ipcBase = @IPC_BASE@;
  // The byte channel's function, when the web-process helper gave the page one: taken here and
  // removed from the window so that only this script calls it.
  let pageBytes = null;
  if (typeof window[@PAGE_BYTES@] === 'function') {
    pageBytes = window[@PAGE_BYTES@];
    try { delete window[@PAGE_BYTES@]; } catch (_) {}
  }
  const callbacks = new Map();
  let nextCallback = Math.floor(Math.random() * 0x3fffffff) + 1;
  let postedOnly = false;

  function register(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn: fn, once: once });
    return id;
  }

  function bytesFromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  function base64FromBytes(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function runCallback(id, data, isBase64Bytes) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(isBase64Bytes ? bytesFromBase64(data) : data);
  }

  function errorText(text) {
    try {
      const value = JSON.parse(text);
      if (typeof value === 'string') return value;
    } catch (_) {}
    return text;
  }

  function post(cmd, callback, error, payload, raw, headers) {
    const message = {
      cmd: cmd,
      callback: callback,
      error: error,
      payload: raw ? base64FromBytes(payload) : payload,
      raw: raw,
      headers: headers,
      invokeKey: invokeKey,
    };
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(message));
  }

  function invoke(cmd, args, options) {
    const headers = Object.assign({}, options && options.headers ? options.headers : {});
    let raw = false;
    let payload;
    if (args instanceof ArrayBuffer) {
      raw = true;
      payload = new Uint8Array(args);
    } else if (ArrayBuffer.isView(args)) {
      raw = true;
      payload = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    } else {
      payload = args === undefined ? {} : args;
    }
    return new Promise(function (resolve, reject) {
      let errorId = 0;
      const callbackId = register(function (value) { callbacks.delete(errorId); resolve(value); }, true);
      errorId = register(function (value) { callbacks.delete(callbackId); reject(value); }, true);
      if (postedOnly) {
        post(cmd, callbackId, errorId, payload, raw, headers);
        return;
      }
      // A raw body goes by the byte channel when it is free; the answer comes back as JSON text,
      // an error text or an ArrayBuffer.
      if (raw && pageBytes && pageBytes(invokeKey, cmd, JSON.stringify(headers), payload,
        function (kind, value) {
          if (kind === 0) runCallback(callbackId, value.length ? JSON.parse(value) : null);
          else if (kind === 2) runCallback(callbackId, value);
          else runCallback(errorId, value);
        })) {
        return;
      }
      const requestHeaders = Object.assign({}, headers, {
        'Content-Type': raw ? 'application/octet-stream' : 'application/json',
        'Tessellarium-Invoke-Key': invokeKey,
        'Tessellarium-Callback': String(callbackId),
        'Tessellarium-Error': String(errorId),
      });
      let sent;
      try {
        sent = fetch(ipcBase + encodeURIComponent(cmd), {
          method: 'POST',
          body: raw ? payload : JSON.stringify(payload),
          headers: requestHeaders,
        });
      } catch (_) {
        sent = Promise.reject(new Error('unavailable'));
      }
      sent.then(function (response) {
        const failed = !response.ok || response.headers.get('Tessellarium-Error') === '1';
        const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
        if (failed) {
          return response.text().then(function (text) { runCallback(errorId, errorText(text)); });
        }
        if (type === 'application/octet-stream') {
          return response.arrayBuffer().then(function (buffer) { runCallback(callbackId, buffer); });
        }
        return response.text().then(function (text) { runCallback(callbackId, text.length ? JSON.parse(text) : null); });
      }, function () {
        postedOnly = true;
        post(cmd, callbackId, errorId, payload, raw, headers);
      });
    });
  }

  function listen(event, handler, options) {
    const handlerId = register(handler, false);
    const target = options && typeof options.target === 'string' ? options.target : null;
    return invoke('plugin:event|listen', { event: event, target: target, handler: handlerId }).then(
      function (eventId) {
        return function () {
          callbacks.delete(handlerId);
          invoke('plugin:event|unlisten', { event: event, eventId: eventId }).catch(function () {});
        };
      },
      function (error) {
        callbacks.delete(handlerId);
        throw error;
      });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload }).then(function () {});
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload === undefined ? null : payload })
      .then(function () {});
  }

  Object.defineProperty(window, '__TESSELLARIUM_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      emit: emit,
      emitTo: emitTo,
      runCallback: runCallback,
      metadata: Object.freeze({ currentWindow: Object.freeze({ label: windowLabel }) }),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// Replaces the first occurrence only and does nothing if there is none, so a placeholder used
// several times needs as many calls.
void replace(std::string& text, std::string_view placeholder, const std::string& value) {
    auto at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The result holds the invoke key in plain text and belongs to one window, since the label is
// fixed in it. `ipc_base_url` must end where the command name begins: the script appends the
// encoded name directly, without adding a slash.
std::string ipc_script(std::string_view invoke_key, std::string_view window_label,
                       std::string_view app_origin, std::string_view ipc_base_url) {
    std::string script(script_template);
    replace(script, "@ORIGIN@", js_string(app_origin));
    replace(script, "@KEY@", js_string(invoke_key));
    replace(script, "@LABEL@", js_string(window_label));
    replace(script, "@IPC_BASE@", js_string(ipc_base_url));
    // The template names the function three times, to test for it, to take it and to delete it. If
    // a use is added there, this count must grow with it, or a bare placeholder stays behind and
    // the whole script fails to parse.
    for (int place = 0; place < 3; ++place)
        replace(script, "@PAGE_BYTES@", js_string(page_bytes_function));
    return script;
}

}  // namespace tessellarium
