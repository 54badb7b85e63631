// Start-up script 2: turns a request object into JSON text and hands it to the message shim.
// A Map travels as a plain object with the same entries. A text longer than the shell reads is
// not posted: the function returns the shell's own refusal text for it instead, so that the caller
// can answer the request on every platform alike. It returns nothing when the text was posted.
(function () {
  'use strict';

  const shim = window[{{message_shim}}];
  const MAX_MESSAGE_BYTES = {{max_message_bytes}};
  const OVERSIZED_BEFORE = {{oversized_before}};
  const OVERSIZED_AFTER = {{oversized_after}};

  // The text's size in UTF-8, as the shell measures what it receives. JSON text holds no lone
  // surrogate (they travel escaped), so a surrogate is half of a four-byte character.
  function utf8Length(text) {
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit < 0x80) bytes += 1;
      else if (unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff)) bytes += 2;
      else bytes += 3;
    }
    return bytes;
  }

  function replacer(key, value) {
    return value instanceof Map ? Object.fromEntries(value) : value;
  }

  Object.defineProperty(window, {{post_message}}, {
    value: function (message) {
      const text = JSON.stringify(message, replacer);
      // No UTF-16 unit takes more than three bytes: shorter texts need no count.
      if (text.length * 3 > MAX_MESSAGE_BYTES) {
        const size = utf8Length(text);
        if (size > MAX_MESSAGE_BYTES) return OVERSIZED_BEFORE + size + OVERSIZED_AFTER;
      }
      shim.postMessage(text);
      return undefined;
    },
  });
})();
