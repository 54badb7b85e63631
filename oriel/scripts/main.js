// Start-up script 4: the shell's main script. It defines the bridge entry, the global script
// object, the invoke function with its one-shot callbacks, the browser functions that the shell
// replaces (links that open a new window, drag regions, notifications, dialogs, printing), the
// event dispatch, and announces the page load. Runs before any script of the document.
(function () {
  'use strict';

  const PATTERN = {{pattern}};
  const BRIDGE = {{bridge_entry}};
  const POST_MESSAGE = {{post_message}};
  const MESSAGE_SHIM = {{message_shim}};
  const WINDOW_LIST = {{window_list}};
  const GLOBAL = {{global_object}};
  const INVOKE = {{invoke}};
  const GROUP_MEMBER = {{group_member}};
  const GROUP_COMMAND = {{group_command}};
  const GROUP_MESSAGE = {{group_message_member}};
  // The members of every request: the command and the two callbacks that answer it.
  const COMMAND = {{command_member}};
  const CALLBACK = {{callback_member}};
  const ERROR = {{error_member}};
  // A callback is the property of window named by this prefix and its number.
  const CALLBACK_PREFIX = {{callback_prefix}};
  const PAGE_LOAD_COMMAND = {{page_load_command}};
  const DRAG_REGION = {{drag_region_attribute}};
  const EVENT_PREFIX = {{event_prefix}};
  const DISPATCH = {{dispatch_name}};
  const REGISTRY = {{registry_name}};
  const PLATFORM = {{platform}};
  // How often a request waiting for the bridge entry checks for it, in milliseconds.
  const QUEUE_POLL_MS = 50;

  /*{{#freeze_prototype}}*/
  Object.freeze(Object.prototype);
  /*{{/freeze_prototype}}*/

  // Keyboard shortcuts of the shell: none.

  // The pattern descriptor: how requests reach the shell.
  function deepFreeze(object) {
    for (const key of Object.getOwnPropertyNames(object)) {
      const value = object[key];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(window, PATTERN, { value: deepFreeze({ pattern: 'brownfield' }) });

  // The bridge entry: every request of the page side passes through it. The descriptor is deep-
  // frozen and the globals of the descriptor and of the post-message function can be neither
  // written nor removed, so both are read once, off the path of every request.
  const pattern = window[PATTERN].pattern;
  const postMessage = window[POST_MESSAGE];
  Object.defineProperty(window, BRIDGE, {
    value: Object.freeze(function (message) {
      if (pattern === 'brownfield') {
        return (typeof postMessage === 'function' ? postMessage : window[POST_MESSAGE])(message);
      }
      console.error({{text:unknownBridgePattern}}.replace('{pattern}', function () { return pattern; }));
      return undefined;
    }),
  });

  // Requests made while the bridge entry does not exist yet wait here, in order, each with the
  // function that refuses it.
  const pending = [];
  let pollTimer = null;

  // The bridge entry once it exists: its global can be neither written nor removed.
  let bridgeEntry = null;

  // Hands a request to the bridge entry. One that the entry refuses before posting it (the text
  // is longer than the shell reads) is answered here with the refusal text, as the shell answers
  // a call that it refuses: every request is answered once, whichever side refused it.
  function deliver(entry, message, refuse) {
    const refusal = entry(message);
    if (typeof refusal === 'string') refuse(refusal);
  }

  function send(message, refuse) {
    const entry = bridgeEntry || window[BRIDGE];
    if (typeof entry === 'function' && pending.length === 0) {
      bridgeEntry = entry;
      deliver(entry, message, refuse);
      return;
    }
    pending.push({ message: message, refuse: refuse });
    if (pollTimer === null) {
      pollTimer = window.setInterval(function () {
        const ready = window[BRIDGE];
        if (typeof ready !== 'function') return;
        window.clearInterval(pollTimer);
        pollTimer = null;
        while (pending.length) {
          const next = pending.shift();
          deliver(ready, next.message, next.refuse);
        }
      }, QUEUE_POLL_MS);
    }
  }

  // Callback registration: a property of window, CALLBACK_PREFIX and the number, that the shell's
  // answer calls.
  const randomWord = new Uint32Array(1);
  function registerCallback(callback, once) {
    let id;
    let property;
    do {
      id = window.crypto.getRandomValues(randomWord)[0];
      property = CALLBACK_PREFIX + id;
    } while (Object.prototype.hasOwnProperty.call(window, property));
    Object.defineProperty(window, property, {
      value: function (result) {
        if (once) Reflect.deleteProperty(window, property);
        return callback && callback(result);
      },
      writable: false,
      configurable: true,
    });
    return id;
  }

  // Two one-shot callbacks for one answer: whichever runs first removes the other. `refuse`
  // answers the request on the page side, as the error callback would: both callbacks go.
  function registerAnswer(resolve, reject) {
    const ids = {};
    ids.callback = registerCallback(function (result) {
      Reflect.deleteProperty(window, CALLBACK_PREFIX + ids.error);
      resolve(result);
    }, true);
    ids.error = registerCallback(function (failure) {
      Reflect.deleteProperty(window, CALLBACK_PREFIX + ids.callback);
      reject(failure);
    }, true);
    ids.refuse = function (failure) {
      Reflect.deleteProperty(window, CALLBACK_PREFIX + ids.callback);
      Reflect.deleteProperty(window, CALLBACK_PREFIX + ids.error);
      reject(failure);
    };
    return ids;
  }

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  // The global script object's invoke: "cmd", "callback" and "error" first, then the caller's
  // arguments, which may replace any of the three.
  function invokeCommand(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (typeof cmd !== 'string') {
        reject(new Error({{text:invalidArgumentType}}));
        return;
      }
      const ids = registerAnswer(resolve, reject);
      send(Object.assign({ [COMMAND]: cmd, [CALLBACK]: ids.callback, [ERROR]: ids.error }, args), ids.refuse);
    });
  }

  // The invoke function used by the shell's own page functions: a text command is written
  // into the arguments as their "cmd"; an object command is the whole request.
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      let request;
      if (typeof cmd === 'string') {
        request = Object.assign({}, args, { [COMMAND]: cmd });
      } else if (isObject(cmd)) {
        request = Object.assign({}, cmd);
      } else {
        reject(new Error({{text:invalidArgumentType}}));
        return;
      }
      const ids = registerAnswer(resolve, reject);
      request[CALLBACK] = ids.callback;
      request[ERROR] = ids.error;
      send(request, ids.refuse);
    });
  }

  // A request for one of the shell's built-in operation groups.
  function groupRequest(group, message) {
    const request = {};
    request[GROUP_MEMBER] = group;
    request[GROUP_MESSAGE] = message;
    return request;
  }

  function manageRequest(label, type, payload) {
    const data = { cmd: { type: type } };
    if (label !== undefined && label !== null) data.label = label;
    if (payload !== undefined) data.cmd.payload = payload;
    return groupRequest({{group:Window}}, { [COMMAND]: {{operation:Window.manage}}, data: data });
  }

  // The callback numbers of the listeners' handlers, by the function that the listener registry
  // holds: what a document back from the back/forward cache registers again.
  const listenerCallbacks = new WeakMap();
  // Listener numbers that the shell replaced when the document registered again: each old number
  // to the promise of its new one.
  const renumbered = new Map();

  // The number under which the shell knows a listener now.
  function listenerNumber(id) {
    const next = renumbered.get(id);
    return next === undefined ? Promise.resolve(id) : next.then(listenerNumber);
  }

  /*{{#with_global_script_object}}*/
  /*{{>global_object}}*/
  /*{{/with_global_script_object}}*/

  function requestListen(event, windowLabel, callback) {
    return invoke(
      GROUP_COMMAND,
      groupRequest({{group:Event}}, { [COMMAND]: {{operation:Event.listen}}, event: event, windowLabel: windowLabel, handler: callback })
    );
  }

  // Registers a page function as a listener of a shell event; the shell adds it to the
  // listener registry and answers with the listener's number.
  function registerListener(event, windowLabel, handler) {
    const callback = registerCallback(handler, false);
    listenerCallbacks.set(window[CALLBACK_PREFIX + callback], callback);
    return requestListen(event, windowLabel === undefined ? null : windowLabel, callback);
  }

  // ---- Core functions ----

  if (!isObject(window[GLOBAL])) window[GLOBAL] = {};

  // An address at which the web view can load a local file through the named protocol.
  function fileSourceUrl(filePath, protocol) {
    const name = protocol === undefined ? 'asset' : protocol;
    return 'https://' + name + '.localhost/' + encodeURIComponent(filePath);
  }
  window[GLOBAL].fileSourceUrl = fileSourceUrl;
  window[GLOBAL].registerCallback = registerCallback;

  window[INVOKE] = invoke;

  function whenInteractive(run) {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', run);
    } else {
      run();
    }
  }

  // Links that open a new window go to the system opener instead.
  const OPENABLE = /^(https?:\/\/|mailto:|tel:)/;

  // Where the link opens: its own target, else that of the document's first base element
  // with one; "_blank" is a new window.
  function opensNewWindow(link) {
    let target = link.getAttribute('target');
    if (target === null) {
      const base = document.querySelector('base[target]');
      target = base ? base.getAttribute('target') : '';
    }
    return target.toLowerCase() === '_blank';
  }

  whenInteractive(function () {
    if (!document.body) return;
    document.body.addEventListener('click', function (event) {
      if (event.defaultPrevented) return;
      let node = event.target;
      while (node && !(node instanceof Element && node.localName === 'a')) node = node.parentNode;
      if (!node || typeof node.href !== 'string') return;
      if (OPENABLE.test(node.href) && opensNewWindow(node)) {
        event.preventDefault();
        invoke(GROUP_COMMAND, groupRequest({{group:Shell}}, { [COMMAND]: {{operation:Shell.open}}, path: node.href }));
      }
    });
  });

  // Drag regions: a press of the left button moves the window, a double click toggles
  // maximized. On macOS the toggle waits for the button's release, as that system does.
  document.addEventListener('mousedown', function (event) {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(DRAG_REGION)) return;
    if (event.detail !== 1 && event.detail !== 2) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const type = event.detail === 2 ? {{window:__toggleMaximize}} : {{window:startDragging}};
    if (PLATFORM === 'macos' && event.detail === 2) {
      document.addEventListener('mouseup', function () {
        invoke(GROUP_COMMAND, manageRequest(null, type));
      }, { once: true });
    } else {
      invoke(GROUP_COMMAND, manageRequest(null, type));
    }
  });

  // Notifications go to the shell; the permission is the shell's answer, read-only for pages.
  let notificationPermission = 'default';
  let permissionUpdate = false;

  function setNotificationPermission(value) {
    permissionUpdate = true;
    try {
      window.Notification.permission = value;
    } finally {
      permissionUpdate = false;
    }
  }

  function isNotificationPermissionGranted() {
    if (window.Notification.permission !== 'default') {
      return Promise.resolve(window.Notification.permission === 'granted');
    }
    return invoke(GROUP_COMMAND, groupRequest({{group:Notification}}, { [COMMAND]: {{operation:Notification.isNotificationPermissionGranted}} }));
  }

  function requestNotificationPermission() {
    return invoke(GROUP_COMMAND, groupRequest({{group:Notification}}, { [COMMAND]: {{operation:Notification.requestNotificationPermission}} }))
      .then(function (answer) {
        setNotificationPermission(answer);
        return answer;
      });
  }

  function sendNotification(options) {
    if (isObject(options)) Object.freeze(options);
    return invoke(GROUP_COMMAND, groupRequest({{group:Notification}}, {
      [COMMAND]: {{operation:Notification.notification}},
      options: typeof options === 'string' ? { title: options } : options,
    }));
  }

  window.Notification = function (title, options) {
    if (isObject(options)) Object.freeze(options);
    sendNotification(Object.assign({}, options, { title: title }));
  };
  window.Notification.requestPermission = function (deprecatedCallback) {
    const answer = requestNotificationPermission();
    if (typeof deprecatedCallback === 'function') answer.then(deprecatedCallback);
    return answer;
  };
  Object.defineProperty(window.Notification, 'permission', {
    enumerable: true,
    get: function () {
      return notificationPermission;
    },
    set: function (value) {
      if (!permissionUpdate) throw new Error({{text:readonlyProperty}});
      notificationPermission = value;
    },
  });

  isNotificationPermissionGranted().then(function (granted) {
    if (granted === null) {
      setNotificationPermission('default');
    } else {
      setNotificationPermission(granted ? 'granted' : 'denied');
    }
  });

  // Dialogs: alert does not wait; confirm answers with a promise.
  function dialogText(message) {
    return message === undefined ? '' : String(message);
  }
  window.alert = function (message) {
    invoke(GROUP_COMMAND, groupRequest({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.messageDialog}}, message: dialogText(message) }));
  };
  window.confirm = function (message) {
    return invoke(GROUP_COMMAND, groupRequest({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.confirmDialog}}, message: dialogText(message) }));
  };

  // Printing: only where the web view has no print function of its own.
  if (navigator.userAgent.includes('Mac')) {
    window.print = function () {
      return invoke(GROUP_COMMAND, manageRequest(null, {{window:print}}));
    };
  }

  // ---- Events from the shell ----

  // Listener registry: event name to listeners { id, windowLabel, handler }, in the order the
  // shell added them. The shell adds and removes them by their per-run names.
  Object.defineProperty(window, REGISTRY, { value: Object.create(null) });

  Object.defineProperty(window, DISPATCH, {
    value: function (eventData) {
      const listeners = window[REGISTRY][eventData.event];
      if (!Array.isArray(listeners)) return;
      const all = eventData.windowLabel === null || eventData.windowLabel === undefined;
      for (const listener of listeners.slice().reverse()) {
        if (all || listener.windowLabel === null || listener.windowLabel === undefined ||
            listener.windowLabel === eventData.windowLabel) {
          eventData.id = listener.id;
          try {
            listener.handler(eventData);
          } catch (failure) {
            console.error(failure);
          }
        }
      }
    },
  });

  // The page-load notice.
  if (window[MESSAGE_SHIM]) {
    window[INVOKE](PAGE_LOAD_COMMAND, { url: window.location.href });
  } else {
    document.addEventListener('DOMContentLoaded', function () {
      window[INVOKE](PAGE_LOAD_COMMAND, { url: window.location.href });
    });
  }

  // A document back from the back/forward cache. The shell let go of everything it registered
  // when the next document came, and knows it as a new document now: it announces itself again
  // and registers each listener that it still holds anew, through the same calls as any
  // document, which the shell checks as it checks any. The shell's new numbers replace the old
  // ones, for the removal functions that the page already holds too.
  window.addEventListener('pageshow', function (event) {
    if (!event.persisted || !event.isTrusted) return;
    invoke(PAGE_LOAD_COMMAND, { url: window.location.href });
    const registry = window[REGISTRY];
    for (const name of Object.keys(registry)) {
      const listeners = registry[name];
      delete registry[name];
      if (!Array.isArray(listeners)) continue;
      for (const listener of listeners) {
        const callback = listener && listenerCallbacks.get(listener.handler);
        if (callback === undefined) continue;
        const windowLabel = listener.windowLabel === undefined ? null : listener.windowLabel;
        // A listener that the shell refuses now is no longer registered under any number.
        renumbered.set(listener.id, requestListen(name, windowLabel, callback).catch(function () {
          return 0;
        }));
      }
    }
  });

  // Plug-in initialisation scripts: none.
})();
