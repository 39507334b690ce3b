/*
 * Builds the JavaScript texts run in the page: a bridge that wraps the transport expression in a
 * frozen invoke/invokeUnless global, and two scripts that send link clicks and alert/confirm
 * through that global. The bridge carries the host's request limit and refusal text, so the page
 * refuses an oversize request with the same words read_request would use. The other two scripts
 * read window.__BRISENVOLT__.invoke as soon as they start, so they must run after the bridge.
 */
#include "bridge/page_scripts.hpp"

#include "bridge/limits.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::host {

namespace {

// The page's own check of a request's size, with the host's limit and text: a request too large
// is never copied out of the page. UTF-8 bytes are counted only when the length could pass the
// limit; a JSON text holds no lone surrogate.
std::string size_check() {
  // request_too_large is given the marker where a number would go, so its text can be split around
  // the size and rebuilt in JavaScript with the page's own byte count.
  const std::string marker = "\x01";
  const std::string text = request_too_large(marker);
  const auto at = text.find(marker);
  std::string lead;
  std::string tail;
  // A JSON string literal is also a valid JavaScript string literal, so quoting each part this way
  // puts the host's text into the script without breaking it.
  json::append_quoted(lead, text.substr(0, at));
  json::append_quoted(tail, text.substr(at + marker.size()));
  // oversize skips the count when the worst case of 3 bytes per UTF-16 unit fits: 100 units are at
  // most 300 bytes. Otherwise it counts UTF-8 bytes, taking a high surrogate and the unit after it
  // as 4 bytes together. It returns 0 within the limit, so a non-zero result is both the refusal
  // and the size shown in it.
  return "  const limit = " + std::to_string(kMaxRequestBytes) + ";\n" +
         "  const tooLarge = (size) => " + lead + " + size + " + tail + ";\n" +
         R"js(  const oversize = (text) => {
    if (text.length * 3 <= limit) return 0;
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if ((c & 0xfc00) === 0xd800) {
        bytes += 4;
        i += 1;
      } else bytes += 3;
    }
    return bytes > limit ? bytes : 0;
  };
)js";
}

}  // namespace

// The transport and the global are captured and frozen at once, so that page code can neither
// replace the bridge nor reach the transport under a changed name.
std::string bridge_script(std::string_view post) {
  // The transport expression is inserted verbatim and evaluated once. A reply of 262144 characters
  // or more is parsed in one MessageChannel task and handed over in another. waiting is first in,
  // first out, and each posted message runs one queued callback. Array buffers and typed views
  // travel only as their byteLength. Undefined args become {}, and args that JSON.stringify turns
  // into undefined become null. A throw while the text is built, such as a cyclic object, becomes
  // a rejected promise. Transport failures are rejected as strings.
  return "(() => {\n  const post = " + std::string(post) + ";\n" + size_check() +
         R"js(  // A reply of megabytes is parsed in a task of its own, and handed to the page in another, so
  // that a frame or a key press waiting meanwhile goes first: each step takes tens of
  // milliseconds where the view renders without a GPU.
  // The task comes from a message channel, whose tasks no page clock holds back (a test's fake
  // timers pause setTimeout).
  const large = (reply) => reply.length >= 262144;
  const tasks = new MessageChannel();
  const waiting = [];
  tasks.port1.onmessage = () => waiting.shift()();
  const later = (value) => new Promise((resolve) => {
    waiting.push(() => resolve(value));
    tasks.port2.postMessage(null);
  });
  const plain = (error) => (typeof error === 'string' ? error : String(error));
  const send = (message) => {
    const size = oversize(message);
    if (size) return Promise.reject(tooLarge(size));
    return post(message).then(async (reply) => {
      const answer = JSON.parse(large(reply) ? await later(reply) : reply);
      if (!answer.ok) throw answer.error;
      return large(reply) ? later(answer.value) : answer.value;
    }, (error) => Promise.reject(plain(error)));
  };
  const refused = (error) => Promise.reject(plain(error));
  const argsText = (args) => {
    const text = JSON.stringify(args === undefined ? {} : args);
    return text === undefined ? 'null' : text;
  };
  const head = (command) => `{"command":${JSON.stringify(String(command))}`;
  const invoke = (command, args) => {
    try {
      // No command reads bytes, so only their count travels.
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        return send(`${head(command)},"bytes":${args.byteLength}}`);
      }
      return send(`${head(command)},"args":${argsText(args)}}`);
    } catch (error) {
      return refused(error);
    }
  };
  // Resolves with {tag, value}, or with {tag} alone when the value is still the one `tag` names.
  const invokeUnless = (command, args, tag) => {
    try {
      const unless = JSON.stringify(String(tag ?? ''));
      return send(`${head(command)},"args":${argsText(args)},"unless":${unless}}`);
    } catch (error) {
      return refused(error);
    }
  };
  Object.defineProperty(window, '__BRISENVOLT__', {
    value: Object.freeze({ invoke, invokeUnless }), writable: false, configurable: false,
    enumerable: false,
  });
})();)js";
}

std::string_view opener_script() {
  // Clicks already prevented are left alone, and closest('a') catches clicks on elements inside a
  // link. link.href is resolved against the page, so relative hrefs become absolute. An unparsable
  // URL or another scheme falls through to the browser's default. Open failures are swallowed.
  return R"js((() => {
  const invoke = window.__BRISENVOLT__.invoke;
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : null;
    const link = start ? start.closest('a') : null;
    if (!link || !link.getAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    invoke('opener|open_url', { url: url.href }).catch(() => {});
  });
})();)js";
}

std::string_view dialog_script() {
  // alert returns at once without waiting for the dialog. confirm returns the Promise from
  // dialog|message rather than a boolean. An undefined message becomes '', while null becomes
  // "null".
  return R"js((() => {
  const invoke = window.__BRISENVOLT__.invoke;
  const text = (message) => (message === undefined ? '' : String(message));
  window.alert = (message) => { invoke('dialog|message', { message: text(message) }).catch(() => {}); };
  window.confirm = (message) =>
    invoke('dialog|message', { message: text(message), buttons: 'ok_cancel' });
})();)js";
}

}  // namespace brisenvolt::host
