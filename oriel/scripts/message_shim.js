// Start-up script 1: the message shim. Every text that the page side sends to the shell goes
// through postMessage here, over the platform's page-to-host channel; on WebView2 anything but a
// text is dropped. The two mouse texts let the shell resize a window without a frame; the shell
// keeps them away from the bridge.
(function () {
  'use strict';

  /*{{#host_object}}*/
  // The shell names this document with a token and counts a text only when the token comes
  // first. The token stays in this closure, and the page's own listeners never see it. To get it,
  // the shim draws a secret as the document starts and asks with it; the shell answers with the
  // secret in front of the token and the document's number, and only the shim holding the secret
  // takes the answer, however the page (or another document that the answer reached) listens or
  // posts. A notice of the shell's asks for it again (the first ask may have come too early).
  // Texts wait until the token has come. A document that goes into the back/forward cache drops
  // its token and number; when it comes back it is a new document: a new secret, a new ask.
  // A script of the shell's for one document asks the document guard first, which says yes only
  // for this document's number: what the shell meant for another document is dropped here. What the
  // page may replace later is taken now, before any script of the page runs. Where the channel
  // is missing, posting fails as the channel's absence makes it fail.
  const webview = window.chrome ? window.chrome.webview : undefined;
  const send = webview ? window.chrome.webview.postMessage : undefined;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const slice = String.prototype.slice;
  const random = window.crypto;
  const getRandomValues = random ? random.getRandomValues : undefined;
  const Bytes = Uint8Array;
  const DIGITS = '0123456789abcdef';
  const SECRET_LENGTH = 32;
  const ASK = '?';
  let secret = '';
  let token = null;
  let number = 0;
  const waiting = [];

  function drawSecret() {
    const bytes = new Bytes(SECRET_LENGTH / 2);
    apply(getRandomValues, random, [bytes]);
    let text = '';
    for (let i = 0; i < bytes.length; i++) text += DIGITS[bytes[i] >> 4] + DIGITS[bytes[i] & 15];
    return text;
  }

  function ask() {
    apply(send, webview, [ASK + secret]);
  }

  function post(message) {
    if (!webview) {
      window.chrome.webview.postMessage(message);
      return;
    }
    if (typeof message !== 'string') return;
    if (token === null) {
      waiting[waiting.length] = message;
      return;
    }
    apply(send, webview, [token + message]);
  }

  if (webview) {
    apply(webview.addEventListener, webview, ['message', function (event) {
      const data = event.data;
      if (typeof data !== 'string') return;
      if (data === ASK) {
        apply(stopImmediatePropagation, event, []);
        if (secret !== '') ask();
        return;
      }
      if (data.length <= 2 * SECRET_LENGTH || data.length > 2 * SECRET_LENGTH + 20) return;
      apply(stopImmediatePropagation, event, []);
      if (secret === '' || apply(slice, data, [0, SECRET_LENGTH]) !== secret) return;
      token = apply(slice, data, [SECRET_LENGTH, 2 * SECRET_LENGTH]);
      number = +apply(slice, data, [2 * SECRET_LENGTH]);
      for (let i = 0; i < waiting.length; i++) apply(send, webview, [token + waiting[i]]);
      waiting.length = 0;
    }, true]);
    window.addEventListener('pagehide', function (event) {
      if (event.persisted && event.isTrusted) {
        token = null;
        number = 0;
      }
    }, true);
    window.addEventListener('pageshow', function (event) {
      if (event.persisted && event.isTrusted) {
        secret = drawSecret();
        ask();
      }
    }, true);
    secret = drawSecret();
    ask();
  }

  defineProperty(window, {{document_guard}}, {
    value: function (target) {
      return number !== 0 && target === number;
    },
  });
  /*{{/host_object}}*/
  /*{{#message_handler}}*/
  function post(message) {
    window.webkit.messageHandlers[{{message_handler}}].postMessage(message);
  }
  /*{{/message_handler}}*/

  Object.defineProperty(window, {{message_shim}}, {
    value: Object.freeze({
      postMessage: function (message) {
        post(message);
      },
    }),
  });

  window.addEventListener('mousedown', function (event) {
    if (event.buttons === 1) post({{left_mouse_down}});
  });
  window.addEventListener('mousemove', function () {
    post({{mouse_move}});
  });
})();
