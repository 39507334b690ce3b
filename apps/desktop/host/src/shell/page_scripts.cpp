/*
 * Builds the JavaScript injected into the page. bridge_script joins a size check, made from the
 * host's own limit and error text, with the invoke functions, and builds it once into a static
 * string. The opener and dialog scripts read window.__BRISENVOLT__.invoke as soon as they run, so
 * they must be injected after the bridge script.
 */
#include "shell/page_scripts.hpp"

#include "bridge/limits.hpp"
#include "brisenvolt/json/writer.hpp"

namespace brisenvolt::host::shell {

namespace {

// The page's own check of a request's size, with the host's limit and text: a request too large
// is never copied out of the page. UTF-8 bytes are counted only when the length could pass the
// limit.
std::string size_check() {
  // A control byte passed as the size splits the host's error text into what comes before and
  // after the number. Each half is JSON-quoted into a JS string literal. For example, a text "too
  // large: <marker> bytes" gives lead "too large: " and tail " bytes", so tooLarge(5000) rebuilds
  // the host's wording.
  const std::string marker = "\x01";
  const std::string text = request_too_large(marker);
  const auto at = text.find(marker);
  std::string lead;
  std::string tail;
  json::append_quoted(lead, text.substr(0, at));
  json::append_quoted(tail, text.substr(at + marker.size()));
  // A UTF-16 unit never takes more than 3 UTF-8 bytes. So when units*3 stays within the limit,
  // nothing is counted: with a limit of 1000, 300 units give 900 and return 0. Otherwise bytes are
  // counted as 1 below 0x80, 2 below 0x800, 4 for a valid surrogate pair (which skips the low
  // half), and 3 for everything else, including lone surrogates. The count is returned only when
  // it exceeds the limit.
  return "  const limit = " + std::to_string(kMaxRequestBytes) + ";\n" +
         "  const tooLarge = (size) => " + lead + " + size + " + tail + ";\n" +
         R"js(  const oversize = (...texts) => {
    let units = 0;
    for (const text of texts) units += text.length;
    if (units * 3 <= limit) return 0;
    let bytes = 0;
    for (const text of texts) {
      for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        if (c < 0x80) bytes += 1;
        else if (c < 0x800) bytes += 2;
        else if ((c & 0xfc00) === 0xd800 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
          bytes += 4;
          i += 1;
        } else bytes += 3;
      }
    }
    return bytes > limit ? bytes : 0;
  };
)js";
}

}  // namespace

// The handler and the global are captured and frozen at once, so that page code can neither
// replace the bridge nor reach the handler under a changed name.
const std::string& bridge_script() {
  // Replies of 262144 characters (256 KiB) or more take the two-task path. argsText turns
  // undefined into {} and unrepresentable values into null. Binary arguments travel as a byte
  // array in `bytes` instead of `args`. Anything thrown while building a message becomes a
  // rejected promise carrying a string.
  static const std::string script =
      R"js((() => {
  const handler = window.webkit.messageHandlers.brisenvolt;
  const post = handler.postMessage.bind(handler);
)js" + size_check() +
      R"js(  // A reply of megabytes is parsed in a task of its own, and handed to the page in another, so
  // that a frame or a key press waiting meanwhile goes first: each step takes tens of
  // milliseconds where the view renders without a GPU.
  const large = (reply) => reply.length >= 262144;
  const later = (value) => new Promise((resolve) => setTimeout(resolve, 0, value));
  const argsText = (args) => {
    const text = JSON.stringify(args === undefined ? {} : args);
    return text === undefined ? 'null' : text;
  };
  const send = (message) => {
    const size = oversize(message.command, message.args ?? '', message.unless ?? '');
    if (size) return Promise.reject(tooLarge(size));
    return post(message).then(async (reply) => {
      const answer = JSON.parse(large(reply) ? await later(reply) : reply);
      if (!answer.ok) throw answer.error;
      return large(reply) ? later(answer.value) : answer.value;
    });
  };
  const refused = (error) => Promise.reject(typeof error === 'string' ? error : String(error));
  const invoke = (command, args) => {
    try {
      const message = { command: String(command) };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message.bytes = Array.from(view);
      } else {
        message.args = argsText(args);
      }
      return send(message);
    } catch (error) {
      return refused(error);
    }
  };
  // Resolves with {tag, value}, or with {tag} alone when the value is still the one `tag` names.
  const invokeUnless = (command, args, tag) => {
    try {
      return send({ command: String(command), args: argsText(args), unless: String(tag ?? '') });
    } catch (error) {
      return refused(error);
    }
  };
  Object.defineProperty(window, '__BRISENVOLT__', {
    value: Object.freeze({ invoke, invokeUnless }), writable: false, configurable: false,
    enumerable: false,
  });
})();)js";
  return script;
}

// Ignores clicks that are already handled, not the primary button, or made with Meta or Alt held,
// as well as links without an href. Only target=_blank links, or Ctrl/Shift clicks, are handled,
// and only when the resolved URL uses a listed scheme. The default is then prevented so the view
// itself does not navigate, and a refused open is ignored.
std::string_view opener_script() {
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

// alert returns at once, without waiting for the box. confirm returns a promise of a boolean
// rather than a boolean. An undefined message shows as an empty string.
std::string_view dialog_script() {
  return R"js((() => {
  const invoke = window.__BRISENVOLT__.invoke;
  const text = (message) => (message === undefined ? '' : String(message));
  window.alert = (message) => { invoke('dialog|message', { message: text(message) }).catch(() => {}); };
  window.confirm = (message) =>
    invoke('dialog|message', { message: text(message), buttons: 'ok_cancel' });
})();)js";
}

}  // namespace brisenvolt::host::shell
