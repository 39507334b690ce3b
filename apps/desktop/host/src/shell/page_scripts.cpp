#include "shell/page_scripts.hpp"

namespace brisenvolt::host::shell {

// The handler and the global are captured and frozen at once, so that page code can neither
// replace the bridge nor reach the handler under a changed name.
std::string_view bridge_script() {
  return R"js((() => {
  const handler = window.webkit.messageHandlers.brisenvolt;
  const post = handler.postMessage.bind(handler);
  // A reply of megabytes is parsed in a task of its own, and handed to the page in another, so
  // that a frame or a key press waiting meanwhile goes first: each step takes tens of
  // milliseconds where the view renders without a GPU.
  const large = (reply) => reply.length >= 262144;
  const later = (value) => new Promise((resolve) => setTimeout(resolve, 0, value));
  const argsText = (args) => {
    const text = JSON.stringify(args === undefined ? {} : args);
    return text === undefined ? 'null' : text;
  };
  const send = (message) => post(message).then(async (reply) => {
    const answer = JSON.parse(large(reply) ? await later(reply) : reply);
    if (!answer.ok) throw answer.error;
    return large(reply) ? later(answer.value) : answer.value;
  });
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
}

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
