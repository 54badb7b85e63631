// Start-up script 1: the message shim. Every text that the page side sends to the shell goes
// through postMessage here, over the platform's page-to-host channel. The two mouse texts let
// the shell resize a window without a frame; the shell keeps them away from the bridge.
(function () {
  'use strict';

  /*{{#host_object}}*/
  function post(message) {
    window.chrome.webview.postMessage(message);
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
