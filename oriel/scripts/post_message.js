// Start-up script 2: turns a request object into JSON text and hands it to the message shim.
// A Map travels as a plain object with the same entries.
(function () {
  'use strict';

  const shim = window[{{message_shim}}];

  function replacer(key, value) {
    return value instanceof Map ? Object.fromEntries(value) : value;
  }

  Object.defineProperty(window, {{post_message}}, {
    value: function (message) {
      shim.postMessage(JSON.stringify(message, replacer));
    },
  });
})();
