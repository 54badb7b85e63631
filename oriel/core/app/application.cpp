#include "app/application.hpp"

#include <filesystem>
#include <system_error>

#include "oriel/port/limits.hpp"
#include "bridge/message.hpp"
#include "bridge/page_names.hpp"
#include "bridge/platform_names.hpp"
#include "bridge/scripts.hpp"
#include "bridge/window_values.hpp"
#include "oriel/internal_origin.hpp"
#include "oriel/port/texts.hpp"

namespace oriel {

using nlohmann::json;

namespace {

// Labels and event names share one rule.
bool valid_label(std::string_view label) { return !label.empty() && valid_event_name(label); }

std::string shell_event(std::string_view kind) {
  return std::string(protocol::kEventPrefix) + std::string(kind);
}

}  // namespace

// Delivers scripts and answers to one document of a window, from whichever thread answers.
class Application::WindowTarget final : public ScriptTarget {
 public:
  WindowTarget(Application& app, std::string label, FrameToken frame)
      : app_(app), label_(std::move(label)), frame_(frame) {}
  void deliver(std::string script) override { app_.evaluate(label_, frame_, std::move(script)); }
  void deliver_answer(CallbackAnswer answer) override {
    app_.answer(label_, frame_, std::move(answer));
  }

 private:
  Application& app_;
  std::string label_;
  FrameToken frame_;
};

Application::Application(CommandHandler handler, std::shared_ptr<const AppSettings> settings,
                         Backend& backend, EventScriptNames names)
    : handler_(std::move(handler)),
      settings_(std::move(settings)),
      backend_(backend),
      platform_(backend_.platform()),
      names_(shell_names(platform_)),
      version_text_(settings_->version_text.value_or(settings_->package.version.to_string())),
      main_thread_(std::this_thread::get_id()),
      router_(names_.internal_origin, settings_->security.remote_bridge_domains),
      events_(std::move(names),
              [this](const std::string& label, FrameToken frame, std::string script) {
                evaluate(label, frame, std::move(script));
              }) {}

Application::~Application() = default;

Result<std::string> Application::resolve_start_url(const WindowAddress& address) const {
  if (const auto* url = std::get_if<Url>(&address)) {
    if (url->scheme() == "data")
      return Error{ErrorKind::Window, "a window cannot open a data: address"};
    return url->href();
  }
  const std::string& path = std::get<AppPath>(address).path;
  const std::string& origin = names_.internal_origin;
  if (path == "index.html" || path.empty()) return origin + "/";
  return origin + (path.front() == '/' ? "" : "/") + path;
}

Status Application::build() {
  std::vector<std::string> window_labels;
  for (const auto& window : settings_->windows) window_labels.push_back(window.label);
  for (const auto& window : settings_->windows) {
    if (!valid_label(window.label)) {
      return Error{ErrorKind::Window, "invalid window label `" + window.label + "`"};
    }
    if (has_window(window.label)) {
      return Error{ErrorKind::Window, "a window with label `" + window.label + "` already exists"};
    }
    auto start = resolve_start_url(window.start_address);
    if (!start) return start.error();

    WindowSpec spec;
    spec.settings = &window;
    spec.start_url = std::move(start).value();
    spec.names = names_;
    spec.icon = settings_->default_window_icon;
    spec.startup_scripts = startup_scripts(StartupScriptInputs{
        platform_.channel, window.label, window_labels, settings_->security.freeze_prototype,
        settings_->build.with_global_script_object, events_.names(),
        std::string(platform_name(platform_.system))});
    if (auto root = backend_.data_root()) {
      auto folder = *root / settings_->bundle.bundle_identifier;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        return Error{ErrorKind::Profile,
                     "cannot create the profile folder " + folder.string() + ": " + ec.message()};
      }
      spec.profile_dir = std::move(folder);
    }
    // Of the install modes only the fixed runtime acts at run time.
    if (settings_->bundle.webview_install_mode == WebViewInstallMode::FixedRuntime) {
      spec.fixed_runtime_folder = std::filesystem::path(settings_->bundle.fixed_runtime_folder);
    }
    const std::string label = window.label;
    spec.on_message = [this, label](const std::string& source, const std::string& text,
                                    FrameToken frame) {
      handle_message(label, source, text, frame);
    };
    if (settings_->assets) {
      // Every answer grants the origin of the window's own start address read access.
      auto start_url = Url::parse(spec.start_url);
      auto handler = std::make_shared<InternalOriginHandler>(
          settings_->assets, names_.internal_origin,
          start_url ? start_url->origin() : std::string("null"));
      spec.on_resource = [handler](const WebRequest& request) { return (*handler)(request); };
    } else {
      spec.on_resource = [](const WebRequest&) -> std::optional<WebResponse> {
        return std::nullopt;
      };
    }
    spec.on_frame_gone = [this, label](FrameToken frame) { handle_frame_gone(label, frame); };
    spec.on_document_ended = [this, label](FrameToken document) {
      handle_document_ended(label, document);
    };
    // What dead documents registered must neither hold the window open nor be delivered to.
    spec.on_documents_gone = [this, label] { events_.forget_window(label); };
    spec.on_event = [this, label](const WindowEvent& event) { handle_event(label, event); };
    spec.on_close_requested = [this, label] { return handle_close_requested(label); };
    spec.on_destroyed = [this, label] { handle_destroyed(label); };

    add_window(window);
    if (auto created = backend_.create_window(std::move(spec)); !created) {
      windows_.remove(label);
      return created.error();
    }
  }
  return success();
}

void Application::add_window(const MainWindowSettings& window) {
  windows_.add(window.label,
               std::make_shared<WindowTarget>(*this, window.label, FrameToken::top()));
}

std::shared_ptr<ScriptTarget> Application::target_for(const std::string& label, FrameToken frame) {
  // A document that the backend names gets a target of its own: its answers must reach it and
  // no document that follows it in the frame.
  if (frame == FrameToken::top()) {
    if (auto target = windows_.top_target(label)) return target;
  }
  return std::make_shared<WindowTarget>(*this, label, frame);
}

template <typename Task>
void Application::on_main_thread(Task task) {
  if (std::this_thread::get_id() == main_thread_) {
    task();
  } else {
    backend_.post_to_main(std::move(task));
  }
}

void Application::evaluate(const std::string& label, FrameToken frame, std::string script) {
  on_main_thread([this, label, frame, script = std::move(script)] {
    backend_.evaluate(label, frame, script);
  });
}

void Application::answer(const std::string& label, FrameToken frame, CallbackAnswer answer) {
  on_main_thread(
      [this, label, frame, answer = std::move(answer)] { backend_.answer(label, frame, answer); });
}

void Application::handle_message(const std::string& label, const std::string& source_url,
                                 const std::string& text, FrameToken frame) {
  // The shim's mouse texts serve frameless windows' resize borders; they never reach the bridge.
  if (text == names_.left_mouse_down || text == names_.mouse_move) return;
  // What a message costs must not grow with the length of the page's address.
  if (source_url.size() > limits::kMaxAddressBytes) {
    route(label, limits::bounded_address(source_url), text, frame);
    return;
  }
  route(label, source_url, text, frame);
}

void Application::route(const std::string& label, const std::string& source_url,
                        const std::string& text, FrameToken frame) {
  // The sender is classified before its text is read. A page that may not use the bridge gets a
  // refusal, for which only the message's envelope is read: whatever else it posts is passed over
  // unread, so that a page cannot make the shell build values it will never use.
  const PageAccess& access = router_.classify(label, source_url);
  auto decoded = access.local || access.entry ? decode_message(text) : decode_envelope(text);
  if (!decoded) {
    evaluate(label, frame, console_script("error", texts::json_error(decoded.error().message)));
    return;
  }
  BridgeMessage& message = *decoded;

  if (message.cmd == protocol::kPageLoadCommand) {
    // No page-load handlers are registered. A new document starts without listeners: whatever
    // the documents before it in that frame registered is gone, and must no longer hold the
    // window open when the user closes it. Any page can post the notice; the registry takes one
    // per document, and it ends only what came before that document.
    events_.announce(label, frame, source_url);
    return;
  }

  // The page's class comes from the address of the document that sent this very message.
  Route route = router_.route(label, source_url, message);
  auto target = target_for(label, frame);
  InvokeRequest request{WindowRef{label, source_url, target, frame}, std::move(message.cmd),
                        std::move(message.arguments),
                        ReplyChannel(std::move(target), message.callback, message.error)};
  switch (route.to) {
    case Route::To::Refusal:
      std::move(request.reply).reject(route.refusal);
      return;
    case Route::To::Group:
      run_group(*message.group, std::move(request));
      return;
    case Route::To::Application:
      handler_(std::move(request));
      return;
  }
}

void Application::run_group(const std::string& group, InvokeRequest request) {
  auto operation = decode_group_call(group, request.arguments);
  if (!operation) {
    std::move(request.reply).reject(json(operation.error().message));
    return;
  }
  // Listening and unlistening take effect in the order the calls arrive, with the page's other
  // messages: a registration must never land after its document has been replaced, where no
  // document would hold it and it would still decide about closing the window.
  if (std::holds_alternative<EventListen>(*operation) ||
      std::holds_alternative<EventUnlisten>(*operation)) {
    auto answer = run_group_operation(*operation, request.window, *this);
    if (answer) {
      std::move(request.reply).resolve(*answer);
    } else {
      std::move(request.reply).reject(json(answer.error().message));
    }
    return;
  }
  pool_.submit([this, operation = std::move(operation).value(), caller = request.window,
                reply = std::make_shared<ReplyChannel>(std::move(request.reply))]() mutable {
    auto answer = run_group_operation(operation, caller, *this);
    if (answer) {
      std::move(*reply).resolve(*answer);
    } else {
      std::move(*reply).reject(json(answer.error().message));
    }
  });
}

Result<json> Application::query_window(const std::string& label, WindowQuery query) {
  auto answer = backend_.query_window(label, query);
  if (!answer) return answer.error();
  return page_value(*answer);
}

const ShellOpenScope* Application::open_scope() const {
  return settings_->shell_open_scope ? &*settings_->shell_open_scope : nullptr;
}

Status Application::open_address(const std::string& address,
                                 const std::optional<std::string>& program) {
  return backend_.open_address(address, program);
}

std::uint32_t Application::listen(const WindowRef& caller, const EventListen& l) {
  return events_.listen(caller.label, caller.frame, l.event, l.window_label, l.handler);
}

void Application::unlisten(const WindowRef& caller, const EventUnlisten& u) {
  events_.unlisten(caller.label, caller.frame, u.event, u.event_id);
}

void Application::emit(const EventEmit& e) {
  for (const auto& label : windows_.labels()) {
    if (!e.window_label || *e.window_label == label)
      events_.deliver(label, e.event, e.window_label, e.payload);
  }
}

void Application::handle_frame_gone(const std::string& label, FrameToken frame) {
  // What the frame's document registered must no longer hold the window open, nor be delivered to.
  events_.forget_frame(label, frame);
}

void Application::handle_document_ended(const std::string& label, FrameToken document) {
  // The engine committed the next document in that frame: what the ended one registered must no
  // longer hold the window open, nor be delivered to, whether or not its successor runs script.
  events_.end_document(label, document);
}

void Application::handle_event(const std::string& label, const WindowEvent& event) {
  // Dropped files become reachable before the page hears of them.
  const auto* dropped = std::get_if<FilePaths>(&event.payload);
  if (event.kind == WindowEventKind::FileDrop && dropped) {
    for (const auto& item : *dropped) {
      const auto path = path_from_utf8(item);
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) {
        file_scope_.allow_directory(path, false);
      } else {
        file_scope_.allow_file(path);
      }
    }
  }
  events_.deliver(label, shell_event(protocol::window_event_name(event.kind)), label,
                  page_value(event.payload));
}

bool Application::handle_close_requested(const std::string& label) {
  const std::string event = shell_event(protocol::kCloseRequestedEvent);
  events_.deliver(label, event, label, json());
  // A page that listens for the request decides about closing itself.
  return !events_.has_listener(label, event);
}

void Application::handle_destroyed(const std::string& label) {
  events_.deliver(label, shell_event(protocol::kDestroyedEvent), label, json());
  const std::vector<std::string> others = windows_.remove(label);
  events_.forget_window(label);
  for (const auto& other : others) evaluate(other, FrameToken::top(), remove_window_script(label));
  if (others.empty()) backend_.quit(0);
}

}  // namespace oriel
