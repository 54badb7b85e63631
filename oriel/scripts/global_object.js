  // The global script object: the page-side programming interface of the bridge. Every
  // operation only builds a request and sends it with the object's own invoke; which requests
  // the shell honours is decided on the native side. Inserted into the main script, whose
  // helpers (invokeCommand, registerCallback, registerListener, ...) it uses.
  (function () {
    function call(group, message) {
      return invokeCommand(GROUP_COMMAND, groupRequest(group, message));
    }

    // ---- Geometry values of the window namespace ----

    class LogicalSize {
      constructor(width, height) {
        this.type = 'Logical';
        this.width = width;
        this.height = height;
      }
      toPhysical(scaleFactor) {
        return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
      }
    }
    class PhysicalSize {
      constructor(width, height) {
        this.type = 'Physical';
        this.width = width;
        this.height = height;
      }
      toLogical(scaleFactor) {
        return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
      }
    }
    class LogicalPosition {
      constructor(x, y) {
        this.type = 'Logical';
        this.x = x;
        this.y = y;
      }
      toPhysical(scaleFactor) {
        return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
      }
    }
    class PhysicalPosition {
      constructor(x, y) {
        this.type = 'Physical';
        this.x = x;
        this.y = y;
      }
      toLogical(scaleFactor) {
        return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
      }
    }

    function sizePayload(size) {
      return size === null || size === undefined ? null : { type: size.type, data: { width: size.width, height: size.height } };
    }
    function positionPayload(position) {
      return { type: position.type, data: { x: position.x, y: position.y } };
    }
    function monitorFrom(monitor) {
      if (monitor === null || monitor === undefined) return null;
      return {
        name: monitor.name,
        scaleFactor: monitor.scaleFactor,
        position: new PhysicalPosition(monitor.position.x, monitor.position.y),
        size: new PhysicalSize(monitor.size.width, monitor.size.height),
      };
    }

    // ---- Events ----

    // The window events' full names, by member, as the native side names them.
    const WindowEvents = Object.freeze({{window_events}});

    function unlisten(event, eventId) {
      return listenerNumber(eventId).then(function (id) {
        return call({{group:Event}}, { [COMMAND]: {{operation:Event.unlisten}}, event: event, eventId: id });
      });
    }

    // Resolves with a function that removes the listener.
    function listen(event, handler, windowLabel) {
      return registerListener(event, windowLabel === undefined ? null : windowLabel, handler).then(function (eventId) {
        return function () {
          return unlisten(event, eventId);
        };
      });
    }

    function once(event, handler, windowLabel) {
      let removed = false;
      return listen(event, function (eventData) {
        if (removed) return;
        removed = true;
        unlisten(event, eventData.id);
        handler(eventData);
      }, windowLabel);
    }

    function emit(event, payload, windowLabel) {
      return call({{group:Event}}, {
        [COMMAND]: {{operation:Event.emit}},
        event: event,
        windowLabel: windowLabel === undefined ? null : windowLabel,
        payload: payload,
      });
    }

    // ---- Windows ----

    class AppWindow {
      constructor(label) {
        this.label = label;
      }

      static getByLabel(label) {
        return windowLabels().includes(label) ? new AppWindow(label) : null;
      }

      // Asks the shell for a new window; resolves with its handle.
      static create(label, options) {
        return call({{group:Window}}, {
          [COMMAND]: {{operation:Window.createWebview}},
          data: { options: Object.assign({}, options, { label: label }) },
        }).then(function () {
          return new AppWindow(label);
        });
      }

      manage(type, payload) {
        return invokeCommand(GROUP_COMMAND, manageRequest(this.label, type, payload));
      }

      // Queries.
      scaleFactor() { return this.manage({{window:scaleFactor}}); }
      innerPosition() { return this.manage({{window:innerPosition}}).then(function (p) { return new PhysicalPosition(p.x, p.y); }); }
      outerPosition() { return this.manage({{window:outerPosition}}).then(function (p) { return new PhysicalPosition(p.x, p.y); }); }
      innerSize() { return this.manage({{window:innerSize}}).then(function (s) { return new PhysicalSize(s.width, s.height); }); }
      outerSize() { return this.manage({{window:outerSize}}).then(function (s) { return new PhysicalSize(s.width, s.height); }); }
      isFullscreen() { return this.manage({{window:isFullscreen}}); }
      isMinimized() { return this.manage({{window:isMinimized}}); }
      isMaximized() { return this.manage({{window:isMaximized}}); }
      isFocused() { return this.manage({{window:isFocused}}); }
      isDecorated() { return this.manage({{window:isDecorated}}); }
      isResizable() { return this.manage({{window:isResizable}}); }
      isMaximizable() { return this.manage({{window:isMaximizable}}); }
      isMinimizable() { return this.manage({{window:isMinimizable}}); }
      isClosable() { return this.manage({{window:isClosable}}); }
      isVisible() { return this.manage({{window:isVisible}}); }
      title() { return this.manage({{window:title}}); }
      theme() { return this.manage({{window:theme}}); }
      currentMonitor() { return this.manage({{window:currentMonitor}}).then(monitorFrom); }
      primaryMonitor() { return this.manage({{window:primaryMonitor}}).then(monitorFrom); }
      availableMonitors() { return this.manage({{window:availableMonitors}}).then(function (list) { return list.map(monitorFrom); }); }

      // Changes.
      center() { return this.manage({{window:center}}); }
      requestUserAttention(kind) {
        const payload = kind === 1 ? { type: 'Critical' } : kind === 2 ? { type: 'Informational' } : null;
        return this.manage({{window:requestUserAttention}}, payload);
      }
      setResizable(resizable) { return this.manage({{window:setResizable}}, resizable); }
      setMaximizable(maximizable) { return this.manage({{window:setMaximizable}}, maximizable); }
      setMinimizable(minimizable) { return this.manage({{window:setMinimizable}}, minimizable); }
      setClosable(closable) { return this.manage({{window:setClosable}}, closable); }
      setTitle(title) { return this.manage({{window:setTitle}}, title); }
      maximize() { return this.manage({{window:maximize}}); }
      unmaximize() { return this.manage({{window:unmaximize}}); }
      toggleMaximize() { return this.manage({{window:toggleMaximize}}); }
      minimize() { return this.manage({{window:minimize}}); }
      unminimize() { return this.manage({{window:unminimize}}); }
      show() { return this.manage({{window:show}}); }
      hide() { return this.manage({{window:hide}}); }
      close() { return this.manage({{window:close}}); }
      setDecorations(decorations) { return this.manage({{window:setDecorations}}, decorations); }
      setAlwaysOnTop(alwaysOnTop) { return this.manage({{window:setAlwaysOnTop}}, alwaysOnTop); }
      setContentProtected(protect) { return this.manage({{window:setContentProtected}}, protect); }
      setSize(size) { return this.manage({{window:setSize}}, sizePayload(size)); }
      setMinSize(size) { return this.manage({{window:setMinSize}}, sizePayload(size)); }
      setMaxSize(size) { return this.manage({{window:setMaxSize}}, sizePayload(size)); }
      setPosition(position) { return this.manage({{window:setPosition}}, positionPayload(position)); }
      setFullscreen(fullscreen) { return this.manage({{window:setFullscreen}}, fullscreen); }
      setFocus() { return this.manage({{window:setFocus}}); }
      setIcon(icon) { return this.manage({{window:setIcon}}, { icon: typeof icon === 'string' ? icon : Array.from(icon) }); }
      setSkipTaskbar(skip) { return this.manage({{window:setSkipTaskbar}}, skip); }
      setCursorGrab(grab) { return this.manage({{window:setCursorGrab}}, grab); }
      setCursorVisible(visible) { return this.manage({{window:setCursorVisible}}, visible); }
      setCursorIcon(icon) { return this.manage({{window:setCursorIcon}}, icon); }
      setCursorPosition(position) { return this.manage({{window:setCursorPosition}}, positionPayload(position)); }
      setIgnoreCursorEvents(ignore) { return this.manage({{window:setIgnoreCursorEvents}}, ignore); }
      startDragging() { return this.manage({{window:startDragging}}); }
      print() { return this.manage({{window:print}}); }
      toggleDevtools() { return this.manage({{window:__toggleDevtools}}); }

      // Events of this window.
      listen(event, handler) { return listen(event, handler, this.label); }
      once(event, handler) { return once(event, handler, this.label); }
      emit(event, payload) { return emit(event, payload, this.label); }

      onResized(handler) {
        return this.listen(WindowEvents.RESIZED, function (e) {
          handler(Object.assign({}, e, { payload: new PhysicalSize(e.payload.width, e.payload.height) }));
        });
      }
      onMoved(handler) {
        return this.listen(WindowEvents.MOVED, function (e) {
          handler(Object.assign({}, e, { payload: new PhysicalPosition(e.payload.x, e.payload.y) }));
        });
      }
      onFocusChanged(handler) {
        const focus = this.listen(WindowEvents.FOCUS, function (e) { handler(Object.assign({}, e, { payload: true })); });
        const blur = this.listen(WindowEvents.BLUR, function (e) { handler(Object.assign({}, e, { payload: false })); });
        return Promise.all([focus, blur]).then(function (removers) {
          return function () { return Promise.all(removers.map(function (remove) { return remove(); })); };
        });
      }
      onScaleChanged(handler) { return this.listen(WindowEvents.SCALE_CHANGED, handler); }
      onThemeChanged(handler) { return this.listen(WindowEvents.THEME_CHANGED, handler); }
      onFileDropEvent(handler) {
        const kinds = [
          [WindowEvents.FILE_DROP_HOVER, 'hover'],
          [WindowEvents.FILE_DROP, 'drop'],
          [WindowEvents.FILE_DROP_CANCELLED, 'cancel'],
        ];
        const label = this.label;
        return Promise.all(kinds.map(function (kind) {
          return listen(kind[0], function (e) {
            handler(Object.assign({}, e, { payload: kind[1] === 'cancel' ? { type: 'cancel' } : { type: kind[1], paths: e.payload } }));
          }, label);
        })).then(function (removers) {
          return function () { return Promise.all(removers.map(function (remove) { return remove(); })); };
        });
      }
      // The handler may call preventDefault() on its event to keep the window open.
      onCloseRequested(handler) {
        const self = this;
        return this.listen(WindowEvents.CLOSE_REQUESTED, function (e) {
          let prevented = false;
          const request = Object.assign({}, e, { preventDefault: function () { prevented = true; } });
          Promise.resolve(handler(request)).then(function () {
            if (!prevented) return self.close();
          });
        });
      }
    }

    function windowLabels() {
      const list = window[WINDOW_LIST];
      return list && Array.isArray(list.windows) ? list.windows.map(function (w) { return w.label; }) : [];
    }
    function currentWindow() {
      const list = window[WINDOW_LIST];
      return new AppWindow(list && list.current ? list.current.label : null);
    }

    // ---- Paths and files ----

    const BaseDirectory = Object.freeze({
      Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Desktop: 6, Document: 7, Download: 8,
      Executable: 9, Font: 10, Home: 11, Picture: 12, Public: 13, Runtime: 14, Template: 15,
      Video: 16, Resource: 17, App: 18, Log: 19, Temp: 20, AppConfig: 21, AppData: 22,
      AppLocalData: 23, AppCache: 24, AppLog: 25,
    });

    function resolvePath(path, directory) {
      return call({{group:Path}}, { [COMMAND]: {{operation:Path.resolvePath}}, path: path, directory: directory });
    }
    function directory(base) {
      return function () { return resolvePath('', base); };
    }

    function bytesOf(contents) {
      if (typeof contents === 'string') return Array.from(new TextEncoder().encode(contents));
      if (contents instanceof ArrayBuffer) return Array.from(new Uint8Array(contents));
      return Array.from(contents);
    }

    // ---- HTTP ----

    const ResponseType = Object.freeze({ JSON: 1, Text: 2, Binary: 3 });

    class Body {
      constructor(type, payload) {
        this.type = type;
        this.payload = payload;
      }
      static form(data) { return new Body('Form', data instanceof FormData ? Object.fromEntries(data) : data); }
      static json(data) { return new Body('Json', data); }
      static text(value) { return new Body('Text', value); }
      static bytes(bytes) { return new Body('Bytes', bytesOf(bytes)); }
    }

    class HttpClient {
      constructor(id) {
        this.id = id;
      }
      drop() { return call({{group:Http}}, { [COMMAND]: {{operation:Http.dropClient}}, client: this.id }); }
      request(options) { return call({{group:Http}}, { [COMMAND]: {{operation:Http.httpRequest}}, client: this.id, options: options }); }
      get(url, options) { return this.request(Object.assign({ method: 'GET', url: url }, options)); }
      post(url, body, options) { return this.request(Object.assign({ method: 'POST', url: url, body: body }, options)); }
      put(url, body, options) { return this.request(Object.assign({ method: 'PUT', url: url, body: body }, options)); }
      patch(url, options) { return this.request(Object.assign({ method: 'PATCH', url: url }, options)); }
      delete(url, options) { return this.request(Object.assign({ method: 'DELETE', url: url }, options)); }
    }

    function getClient(options) {
      return call({{group:Http}}, { [COMMAND]: {{operation:Http.createClient}}, options: options }).then(function (id) { return new HttpClient(id); });
    }

    // ---- Processes ----

    // A program the shell would run: spawn() starts it, execute() waits for its output.
    class Command {
      constructor(program, args, options) {
        this.program = program;
        this.args = args === undefined ? [] : typeof args === 'string' ? [args] : args;
        this.options = options || {};
        this.handlers = { close: [], error: [], stdout: [], stderr: [] };
      }
      static sidecar(program, args, options) {
        return new Command(program, args, Object.assign({}, options, { sidecar: true }));
      }
      on(kind, handler) {
        this.handlers[kind].push(handler);
        return this;
      }
      emitLocal(kind, value) {
        for (const handler of this.handlers[kind]) handler(value);
      }
      spawn() {
        const self = this;
        const onEventFn = registerCallback(function (event) {
          if (event.event === 'Stdout') self.emitLocal('stdout', event.payload);
          else if (event.event === 'Stderr') self.emitLocal('stderr', event.payload);
          else if (event.event === 'Error') self.emitLocal('error', event.payload);
          else if (event.event === 'Terminated') self.emitLocal('close', event.payload);
        }, false);
        return call({{group:Shell}}, {
          [COMMAND]: {{operation:Shell.execute}},
          program: this.program,
          args: this.args,
          options: this.options,
          onEventFn: onEventFn,
        }).then(function (pid) { return new Child(pid); });
      }
      execute() {
        const self = this;
        return new Promise(function (resolve, reject) {
          const stdout = [];
          const stderr = [];
          self.on('stdout', function (line) { stdout.push(line); });
          self.on('stderr', function (line) { stderr.push(line); });
          self.on('error', reject);
          self.on('close', function (status) {
            resolve({ code: status.code, signal: status.signal, stdout: stdout.join('\n'), stderr: stderr.join('\n') });
          });
          self.spawn().catch(reject);
        });
      }
    }

    class Child {
      constructor(pid) {
        this.pid = pid;
      }
      write(data) {
        return call({{group:Shell}}, { [COMMAND]: {{operation:Shell.stdinWrite}}, pid: this.pid, buffer: typeof data === 'string' ? data : Array.from(data) });
      }
      kill() {
        return call({{group:Shell}}, { [COMMAND]: {{operation:Shell.killChild}}, pid: this.pid });
      }
    }

    // ---- Updates (event based: the shell answers with status events) ----

    const UpdaterEvents = Object.freeze({
      CHECK: EVENT_PREFIX + 'update',
      AVAILABLE: EVENT_PREFIX + 'update-available',
      INSTALL: EVENT_PREFIX + 'update-install',
      STATUS: EVENT_PREFIX + 'update-status',
    });

    function onUpdaterEvent(handler) {
      return listen(UpdaterEvents.STATUS, function (e) { handler(e.payload); });
    }

    function checkUpdate() {
      return new Promise(function (resolve, reject) {
        const removers = [];
        function finish(settle, value) {
          removers.forEach(function (remove) { remove.then(function (f) { f(); }); });
          settle(value);
        }
        removers.push(listen(UpdaterEvents.AVAILABLE, function (e) {
          finish(resolve, { manifest: e.payload, shouldUpdate: true });
        }));
        removers.push(listen(UpdaterEvents.STATUS, function (e) {
          if (e.payload && e.payload.error) finish(reject, e.payload.error);
          else if (e.payload && e.payload.status === 'UPTODATE') finish(resolve, { shouldUpdate: false });
        }));
        Promise.all(removers).then(function () { return emit(UpdaterEvents.CHECK); }).catch(reject);
      });
    }

    function installUpdate() {
      return new Promise(function (resolve, reject) {
        const remover = listen(UpdaterEvents.STATUS, function (e) {
          if (e.payload && e.payload.error) {
            remover.then(function (f) { f(); });
            reject(e.payload.error);
          } else if (e.payload && e.payload.status === 'DONE') {
            remover.then(function (f) { f(); });
            resolve();
          }
        });
        remover.then(function () { return emit(UpdaterEvents.INSTALL); }).catch(reject);
      });
    }

    // ---- The object ----

    const globalObject = {
      invoke: invokeCommand,
      core: {
        invoke: invokeCommand,
        registerCallback: registerCallback,
        fileSourceUrl: fileSourceUrl,
      },
      app: {
        getVersion: function () { return call({{group:App}}, { [COMMAND]: {{operation:App.getAppVersion}} }); },
        getName: function () { return call({{group:App}}, { [COMMAND]: {{operation:App.getAppName}} }); },
        getShellVersion: function () { return call({{group:App}}, { [COMMAND]: {{operation:App.getOrielVersion}} }); },
        show: function () { return call({{group:App}}, { [COMMAND]: {{operation:App.show}} }); },
        hide: function () { return call({{group:App}}, { [COMMAND]: {{operation:App.hide}} }); },
      },
      cli: {
        getMatches: function () { return call({{group:Cli}}, { [COMMAND]: {{operation:Cli.cliMatches}} }); },
      },
      clipboard: {
        writeText: function (text) { return call({{group:Clipboard}}, { [COMMAND]: {{operation:Clipboard.writeText}}, data: text }); },
        readText: function () { return call({{group:Clipboard}}, { [COMMAND]: {{operation:Clipboard.readText}}, data: null }); },
      },
      dialog: {
        open: function (options) { return call({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.openDialog}}, options: options || {} }); },
        save: function (options) { return call({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.saveDialog}}, options: options || {} }); },
        message: function (message, options) {
          const o = typeof options === 'string' ? { title: options } : options || {};
          return call({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.messageDialog}}, message: String(message), title: o.title, type: o.type, buttonLabel: o.okLabel });
        },
        ask: function (message, options) {
          const o = typeof options === 'string' ? { title: options } : options || {};
          return call({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.askDialog}}, message: String(message), title: o.title, type: o.type, buttonLabels: [o.okLabel || 'Yes', o.cancelLabel || 'No'] });
        },
        confirm: function (message, options) {
          const o = typeof options === 'string' ? { title: options } : options || {};
          return call({{group:Dialog}}, { [COMMAND]: {{operation:Dialog.confirmDialog}}, message: String(message), title: o.title, type: o.type, buttonLabels: [o.okLabel || 'Ok', o.cancelLabel || 'Cancel'] });
        },
      },
      event: {
        listen: function (event, handler, options) { return listen(event, handler, options && options.target); },
        once: function (event, handler, options) { return once(event, handler, options && options.target); },
        emit: function (event, payload) { return emit(event, payload); },
        names: WindowEvents,
      },
      fs: {
        BaseDirectory: BaseDirectory,
        readTextFile: function (path, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.readTextFile}}, path: path, options: options }); },
        readBinaryFile: function (path, options) {
          return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.readFile}}, path: path, options: options }).then(function (bytes) { return Uint8Array.from(bytes); });
        },
        writeTextFile: function (path, contents, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.writeFile}}, path: path, contents: bytesOf(contents), options: options }); },
        writeBinaryFile: function (path, contents, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.writeFile}}, path: path, contents: bytesOf(contents), options: options }); },
        readDir: function (path, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.readDir}}, path: path, options: options }); },
        createDir: function (path, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.createDir}}, path: path, options: options }); },
        removeDir: function (path, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.removeDir}}, path: path, options: options }); },
        copyFile: function (source, destination, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.copyFile}}, source: source, destination: destination, options: options }); },
        removeFile: function (path, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.removeFile}}, path: path, options: options }); },
        renameFile: function (oldPath, newPath, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.renameFile}}, oldPath: oldPath, newPath: newPath, options: options }); },
        exists: function (path, options) { return call({{group:Fs}}, { [COMMAND]: {{operation:Fs.exists}}, path: path, options: options }); },
      },
      globalShortcut: {
        register: function (shortcut, handler) { return call({{group:GlobalShortcut}}, { [COMMAND]: {{operation:GlobalShortcut.register}}, shortcut: shortcut, handler: registerCallback(handler, false) }); },
        registerAll: function (shortcuts, handler) { return call({{group:GlobalShortcut}}, { [COMMAND]: {{operation:GlobalShortcut.registerAll}}, shortcuts: shortcuts, handler: registerCallback(handler, false) }); },
        isRegistered: function (shortcut) { return call({{group:GlobalShortcut}}, { [COMMAND]: {{operation:GlobalShortcut.isRegistered}}, shortcut: shortcut }); },
        unregister: function (shortcut) { return call({{group:GlobalShortcut}}, { [COMMAND]: {{operation:GlobalShortcut.unregister}}, shortcut: shortcut }); },
        unregisterAll: function () { return call({{group:GlobalShortcut}}, { [COMMAND]: {{operation:GlobalShortcut.unregisterAll}} }); },
      },
      http: {
        Body: Body,
        Client: HttpClient,
        ResponseType: ResponseType,
        getClient: getClient,
        fetch: function (url, options) {
          return getClient().then(function (client) { return client.request(Object.assign({ method: 'GET', url: url }, options)); });
        },
      },
      notification: {
        isPermissionGranted: function () {
          if (window.Notification.permission !== 'default') return Promise.resolve(window.Notification.permission === 'granted');
          return call({{group:Notification}}, { [COMMAND]: {{operation:Notification.isNotificationPermissionGranted}} });
        },
        requestPermission: function () { return call({{group:Notification}}, { [COMMAND]: {{operation:Notification.requestNotificationPermission}} }); },
        sendNotification: function (options) {
          return call({{group:Notification}}, { [COMMAND]: {{operation:Notification.notification}}, options: typeof options === 'string' ? { title: options } : options });
        },
      },
      os: {
        EOL: PLATFORM === 'windows' ? '\r\n' : '\n',
        platform: function () { return call({{group:Os}}, { [COMMAND]: {{operation:Os.platform}} }); },
        version: function () { return call({{group:Os}}, { [COMMAND]: {{operation:Os.version}} }); },
        type: function () { return call({{group:Os}}, { [COMMAND]: {{operation:Os.osType}} }); },
        arch: function () { return call({{group:Os}}, { [COMMAND]: {{operation:Os.arch}} }); },
        tempdir: function () { return call({{group:Os}}, { [COMMAND]: {{operation:Os.tempdir}} }); },
        locale: function () { return call({{group:Os}}, { [COMMAND]: {{operation:Os.locale}} }); },
      },
      path: {
        BaseDirectory: BaseDirectory,
        sep: PLATFORM === 'windows' ? '\\' : '/',
        delimiter: PLATFORM === 'windows' ? ';' : ':',
        appConfigDir: directory(BaseDirectory.AppConfig),
        appDataDir: directory(BaseDirectory.AppData),
        appLocalDataDir: directory(BaseDirectory.AppLocalData),
        appCacheDir: directory(BaseDirectory.AppCache),
        appLogDir: directory(BaseDirectory.AppLog),
        homeDir: directory(BaseDirectory.Home),
        tempDir: directory(BaseDirectory.Temp),
        resourceDir: directory(BaseDirectory.Resource),
        resolveResource: function (path) { return resolvePath(path, BaseDirectory.Resource); },
        resolve: function () { return call({{group:Path}}, { [COMMAND]: {{operation:Path.resolve}}, paths: Array.from(arguments) }); },
        normalize: function (path) { return call({{group:Path}}, { [COMMAND]: {{operation:Path.normalize}}, path: path }); },
        join: function () { return call({{group:Path}}, { [COMMAND]: {{operation:Path.join}}, paths: Array.from(arguments) }); },
        dirname: function (path) { return call({{group:Path}}, { [COMMAND]: {{operation:Path.dirname}}, path: path }); },
        extname: function (path) { return call({{group:Path}}, { [COMMAND]: {{operation:Path.extname}}, path: path }); },
        basename: function (path, ext) { return call({{group:Path}}, { [COMMAND]: {{operation:Path.basename}}, path: path, ext: ext }); },
        isAbsolute: function (path) { return call({{group:Path}}, { [COMMAND]: {{operation:Path.isAbsolute}}, path: path }); },
      },
      process: {
        exit: function (exitCode) { return call({{group:Process}}, { [COMMAND]: {{operation:Process.exit}}, exitCode: exitCode === undefined ? 0 : exitCode }); },
        relaunch: function () { return call({{group:Process}}, { [COMMAND]: {{operation:Process.relaunch}} }); },
      },
      shell: {
        Command: Command,
        Child: Child,
        open: function (path, openWith) { return call({{group:Shell}}, { [COMMAND]: {{operation:Shell.open}}, path: path, with: openWith }); },
      },
      updater: {
        checkUpdate: checkUpdate,
        installUpdate: installUpdate,
        onUpdaterEvent: onUpdaterEvent,
        events: UpdaterEvents,
      },
      window: {
        AppWindow: AppWindow,
        LogicalSize: LogicalSize,
        PhysicalSize: PhysicalSize,
        LogicalPosition: LogicalPosition,
        PhysicalPosition: PhysicalPosition,
        UserAttentionType: Object.freeze({ Critical: 1, Informational: 2 }),
        appWindow: currentWindow(),
        getCurrent: currentWindow,
        getAll: function () { return windowLabels().map(function (label) { return new AppWindow(label); }); },
        currentMonitor: function () { return currentWindow().currentMonitor(); },
        primaryMonitor: function () { return currentWindow().primaryMonitor(); },
        availableMonitors: function () { return currentWindow().availableMonitors(); },
        create: AppWindow.create,
      },
    };

    window[GLOBAL] = globalObject;
  })();
