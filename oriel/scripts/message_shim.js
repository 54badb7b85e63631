// Start-up script 1: the message shim. Every text that the page side sends to the shell goes
// through postMessage here, over the platform's page-to-host channel; on WebView2 anything but a
// text is dropped. The two mouse texts let the shell resize a window without a frame; the shell
// keeps them away from the bridge.
(function () {
  'use strict';

  /*{{#host_object}}*/
  // The shell names this document with a token that it posts here once the document has
  // committed, and counts a text only when the token comes first: a text that this document
  // posts once another has replaced it is then never taken for the other's. The token stays in
  // this closure, and the page's own listeners never see it. Texts wait until it has come; an
  // empty text asks for it (it may have been posted before this listened). A document that goes
  // into the back/forward cache drops its token and gets a new one when it comes back. What the
  // page may replace later is taken now, before any script of the page runs. Where the channel
  // is missing, posting fails as the channel's absence makes it fail.
  const webview = window.chrome ? window.chrome.webview : undefined;
  const send = webview ? window.chrome.webview.postMessage : undefined;
  const apply = Reflect.apply;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const TOKEN_LENGTH = 32;
  let token = null;
  const waiting = [];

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
      if (typeof data !== 'string' || data.length !== TOKEN_LENGTH) return;
      apply(stopImmediatePropagation, event, []);
      token = data;
      for (let i = 0; i < waiting.length; i++) apply(send, webview, [token + waiting[i]]);
      waiting.length = 0;
    }]);
    window.addEventListener('pagehide', function (event) {
      if (event.persisted && event.isTrusted) token = null;
    });
    window.addEventListener('pageshow', function (event) {
      if (event.persisted && event.isTrusted) apply(send, webview, ['']);
    });
    apply(send, webview, ['']);
  }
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
