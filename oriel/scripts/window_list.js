// Start-up script 3: the shell's windows and the page's own window. The shell removes a
// window's entry when that window is destroyed.
(function () {
  'use strict';

  Object.defineProperty(window, {{window_list}}, {
    value: {
      windows: {{windows}},
      current: {{current_window}},
    },
  });
})();
