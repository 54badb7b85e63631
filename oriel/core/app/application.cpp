#include "app/application.hpp"

#include <filesystem>
#include <system_error>

#include "bridge/limits.hpp"
#include "bridge/message.hpp"
#include "bridge/page_names.hpp"
#include "bridge/scripts.hpp"
#include "bridge/texts.hpp"
#include "oriel/internal_origin.hpp"

namespace oriel {

using nlohmann::json;

namespace {

// Labels and event names share one rule.
bool valid_label(std::string_view label) { return !label.empty() && valid_event_name(label); }

}  // namespace

// Delivers scripts and answers to one document of a window, from whichever thread answers.
class Application::WindowTarget final : public ScriptTarget {
 public:
  WindowTarget(Application& app, std::string label, FrameToken frame)
      : app_(app), label_(std::move(label)), frame_(frame) {}
  void deliver(std::string script) override { app_.evaluate(label_, frame_, std::move(script)); }
  void deliver_answer(CallbackAnswer answer) override { app_.answer(label_, frame_, std::move(answer)); }
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  Application& app_;
  std::string label_;
  FrameToken frame_;
};

Application::Application(CommandHandler handler, std::shared_ptr<const AppSettings> settings, Backend& backend,
                         EventScriptNames names)
    : handler_(std::move(handler)),
      settings_(std::move(settings)),
      backend_(backend),
      names_(std::move(names)),
      version_text_(settings_->version_text.value_or(settings_->package.version.to_string())),
      remote_access_(settings_->security.remote_bridge_domains),
      main_thread_(std::this_thread::get_id()) {
  if (auto origin = Url::parse(backend_.internal_origin())) internal_origin_ = std::move(origin).value();
}

Application::~Application() = default;

Result<std::string> Application::resolve_start_url(const WindowAddress& address) const {
  if (const auto* url = std::get_if<Url>(&address)) {
    if (url->scheme() == "data") return Error{"WindowError", "a window cannot open a data: address"};
    return url->href();
  }
  const std::string& path = std::get<AppPath>(address).path;
  std::string origin = backend_.internal_origin();
  if (path == "index.html" || path.empty()) return origin + "/";
  return origin + (path.front() == '/' ? "" : "/") + path;
}

Status Application::build() {
  std::vector<std::string> window_labels;
  for (const auto& window : settings_->windows) window_labels.push_back(window.label);
  for (const auto& window : settings_->windows) {
    if (!valid_label(window.label)) {
      return Error{"WindowError", "invalid window label `" + window.label + "`"};
    }
    if (has_window(window.label)) {
      return Error{"WindowError", "a window with label `" + window.label + "` already exists"};
    }
    auto start = resolve_start_url(window.start_address);
    if (!start) return start.error();

    WindowSpec spec;
    spec.settings = &window;
    spec.start_url = std::move(start).value();
    spec.icon = settings_->default_window_icon;
    spec.startup_scripts = startup_scripts(StartupScriptInputs{
        backend_.message_channel(), window.label, window_labels, settings_->security.freeze_prototype,
        settings_->build.with_global_script_object, names_,
        backend_.message_channel() == MessageChannel::WebView2 ? "windows" : "linux"});
    if (auto root = backend_.data_root()) {
      auto folder = *root / settings_->bundle.bundle_identifier;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        return Error{"ProfileError", "cannot create the profile folder " + folder.string() + ": " + ec.message()};
      }
      spec.profile_dir = std::move(folder);
    }
    const std::string label = window.label;
    spec.on_message = [this, label](const std::string& source, const std::string& text, FrameToken frame) {
      handle_message(label, source, text, frame);
    };
    if (settings_->assets) {
      // Every answer grants the origin of the window's own start address read access.
      auto start_url = Url::parse(spec.start_url);
      auto handler = std::make_shared<InternalOriginHandler>(settings_->assets, backend_.internal_origin(),
                                                            start_url ? start_url->origin() : std::string("null"));
      spec.on_resource = [handler](const WebRequest& request) { return (*handler)(request); };
    } else {
      spec.on_resource = [](const WebRequest&) -> std::optional<WebResponse> { return std::nullopt; };
    }
    spec.on_frame_gone = [this, label](FrameToken frame) { handle_frame_gone(label, frame); };
    // What dead documents registered must neither hold the window open nor be delivered to.
    spec.on_documents_gone = [this, label] { forget_listeners(label, FrameToken::top()); };
    spec.on_event = [this, label](const WindowEvent& event) { handle_event(label, event); };
    spec.on_close_requested = [this, label] { return handle_close_requested(label); };
    spec.on_destroyed = [this, label] { handle_destroyed(label); };

    add_window(window);
    if (auto created = backend_.create_window(std::move(spec)); !created) {
      std::lock_guard lock(windows_mutex_);
      windows_.erase(label);
      return created.error();
    }
  }
  return success();
}

void Application::add_window(const MainWindowSettings& window) {
  std::lock_guard lock(windows_mutex_);
  windows_[window.label] = WindowState{std::make_shared<WindowTarget>(*this, window.label, FrameToken::top())};
}

bool Application::has_window(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  return windows_.count(label) != 0;
}

std::shared_ptr<Application::WindowTarget> Application::target_for(const std::string& label, FrameToken frame) {
  if (!frame.is_top()) return std::make_shared<WindowTarget>(*this, label, frame);
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? std::make_shared<WindowTarget>(*this, label, frame) : it->second.target;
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
  on_main_thread([this, label, frame, script = std::move(script)] { backend_.evaluate_in_frame(label, frame, script); });
}

void Application::answer(const std::string& label, FrameToken frame, CallbackAnswer answer) {
  on_main_thread([this, label, frame, answer = std::move(answer)] { backend_.answer_in_frame(label, frame, answer); });
}

bool Application::is_local(const Url& page) const {
  return internal_origin_ && page.scheme() == internal_origin_->scheme() &&
         page.hostname() == internal_origin_->hostname() && page.port_number() == internal_origin_->port_number();
}

void Application::handle_message(const std::string& label, const std::string& source_url, const std::string& text,
                                 FrameToken frame) {
  // The shim's mouse texts serve frameless windows' resize borders; they never reach the bridge.
  if (text == page_names::kLeftMouseDown || text == page_names::kMouseMove) return;
  // What a message costs must not grow with the length of the page's address.
  if (source_url.size() > limits::kMaxAddressBytes) {
    route(label, limits::bounded_address(source_url), text, frame);
    return;
  }
  route(label, source_url, text, frame);
}

const Application::PageAccess& Application::classify(const std::string& label, const std::string& source_url) {
  if (has_classified_ && classified_url_ == source_url && classified_label_ == label) return classified_;
  PageAccess access;
  const auto page = Url::parse(source_url);
  access.local = page && is_local(*page);
  if (!access.local) {
    auto found = remote_access_.lookup(label, page ? page->scheme() : std::string_view(),
                                       page ? std::string_view(page->hostname()) : std::string_view(), source_url);
    if (auto* match = std::get_if<const RemoteBridgeDomain*>(&found)) {
      access.entry = *match;
    } else {
      access.refusal = EncodedJson{script_literal(json(std::get<std::string>(found)))};
    }
  }
  classified_label_ = label;
  classified_url_ = source_url;
  classified_ = std::move(access);
  has_classified_ = true;
  return classified_;
}

void Application::route(const std::string& label, const std::string& source_url, const std::string& text,
                        FrameToken frame) {
  auto decoded = decode_message(text);
  if (!decoded) {
    evaluate(label, frame, console_script("error", texts::json_error(decoded.error().message)));
    return;
  }
  BridgeMessage& message = *decoded;

  // The page's class comes from the address of the document that sent this very message.
  const PageAccess& access = classify(label, source_url);
  const bool local = access.local;
  const RemoteBridgeDomain* entry = access.entry;

  if (message.cmd == page_names::kPageLoadCommand) {
    // No page-load handlers are registered. A new document starts without listeners: whatever
    // the document before it in that frame registered is gone, and must no longer hold the
    // window open when the user closes it.
    forget_listeners(label, frame);
    return;
  }

  auto target = target_for(label, frame);
  InvokeRequest request{WindowRef{label, source_url, target, frame}, std::move(message.cmd), std::move(message.arguments),
                        ReplyChannel(std::move(target), message.callback, message.error), state_};

  if (!local && !entry) {
    std::move(request.reply).reject(access.refusal);
    return;
  }

  if (message.group) {
    if (entry && !entry->groups_allowed) {
      std::move(request.reply).reject(json(std::string(texts::kNotAllowedByScope)));
      return;
    }
    auto operation = decode_group_call(*message.group, request.arguments);
    if (!operation) {
      std::move(request.reply).reject(json(operation.error().message));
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
    return;
  }

  if (request.command.starts_with("plugin:")) {
    std::string rest = request.command;
    for (auto at = rest.find("plugin:"); at != std::string::npos; at = rest.find("plugin:", at)) rest.erase(at, 7);
    const std::string name = rest.substr(0, rest.find('|'));
    if (entry && std::find(entry->plugins.begin(), entry->plugins.end(), name) == entry->plugins.end()) {
      std::move(request.reply).reject(json(std::string(texts::kNotAllowedByScope)));
      return;
    }
    std::move(request.reply).reject(json(texts::plugin_not_found(name)));
    return;
  }

  handler_(std::move(request));
}

Result<json> Application::query_window(const std::string& label, WindowQuery query) {
  return backend_.query_window(label, query);
}

const ShellOpenScope* Application::open_scope() const {
  return settings_->shell_open_scope ? &*settings_->shell_open_scope : nullptr;
}

Status Application::open_address(const std::string& address, const std::optional<std::string>& program) {
  return backend_.open_address(address, program);
}

std::uint32_t Application::listen(const WindowRef& caller, const EventListen& l) {
  const std::uint32_t id = next_listener_.fetch_add(1);
  {
    std::lock_guard lock(listeners_mutex_);
    listeners_[caller.label][l.event].emplace(id, caller.frame);
  }
  evaluate(caller.label, caller.frame, listen_script(names_.registry, l.event, l.window_label, id, l.handler));
  return id;
}

void Application::unlisten(const WindowRef& caller, const EventUnlisten& u) {
  {
    std::lock_guard lock(listeners_mutex_);
    auto window = listeners_.find(caller.label);
    if (window != listeners_.end()) {
      auto event = window->second.find(u.event);
      if (event != window->second.end()) {
        event->second.erase(u.event_id);
        if (event->second.empty()) window->second.erase(event);
      }
    }
  }
  evaluate(caller.label, caller.frame, unlisten_script(names_.registry, u.event, u.event_id));
}

void Application::emit(const EventEmit& e) {
  std::vector<std::string> targets;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, state] : windows_) {
      if (!e.window_label || *e.window_label == label) targets.push_back(label);
    }
  }
  for (const auto& label : targets) deliver_event(label, e.event, e.window_label, e.payload);
}

void Application::forget_listeners(const std::string& label, FrameToken frame) {
  std::lock_guard lock(listeners_mutex_);
  const auto window = listeners_.find(label);
  if (window == listeners_.end()) return;
  // A new top-level document replaces every frame of the window along with the old document.
  if (frame.is_top()) {
    listeners_.erase(window);
    return;
  }
  for (auto event = window->second.begin(); event != window->second.end();) {
    std::erase_if(event->second, [frame](const auto& entry) { return entry.second == frame; });
    event = event->second.empty() ? window->second.erase(event) : std::next(event);
  }
}

void Application::handle_frame_gone(const std::string& label, FrameToken frame) {
  // What the frame's document registered must no longer hold the window open, nor be delivered to.
  if (!frame.is_top()) forget_listeners(label, frame);
}

bool Application::has_listener(const std::string& label, const std::string& event) const {
  std::lock_guard lock(listeners_mutex_);
  const auto window = listeners_.find(label);
  return window != listeners_.end() && window->second.count(event) != 0;
}

void Application::deliver_event(const std::string& label, const std::string& event,
                                const std::optional<std::string>& event_label, const json& payload) {
  // The top-level document always, and every frame of the window that listens for the event.
  std::set<FrameToken> frames{FrameToken::top()};
  {
    std::lock_guard lock(listeners_mutex_);
    if (const auto window = listeners_.find(label); window != listeners_.end()) {
      if (const auto found = window->second.find(event); found != window->second.end()) {
        for (const auto& [id, frame] : found->second) frames.insert(frame);
      }
    }
  }
  const std::string script = event_delivery_script(names_.dispatch, event, event_label, payload);
  for (const FrameToken frame : frames) evaluate(label, frame, script);
}

void Application::handle_event(const std::string& label, const WindowEvent& event) {
  // Dropped files become reachable before the page hears of them.
  if (event.kind == "file-drop" && event.payload.is_array()) {
    for (const auto& item : event.payload) {
      if (!item.is_string()) continue;
      const auto path = path_from_utf8(item.get_ref<const std::string&>());
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) {
        file_scope_.allow_directory(path, false);
      } else {
        file_scope_.allow_file(path);
      }
    }
  }
  deliver_event(label, std::string(page_names::kEventPrefix) + event.kind, label, event.payload);
}

bool Application::handle_close_requested(const std::string& label) {
  const std::string event = std::string(page_names::kEventPrefix) + "close-requested";
  deliver_event(label, event, label, json());
  // A page that listens for the request decides about closing itself.
  return !has_listener(label, event);
}

void Application::handle_destroyed(const std::string& label) {
  deliver_event(label, std::string(page_names::kEventPrefix) + "destroyed", label, json());
  std::vector<std::string> others;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    for (const auto& [other, state] : windows_) others.push_back(other);
  }
  {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(label);
  }
  for (const auto& other : others) evaluate(other, FrameToken::top(), remove_window_script(label));
  if (others.empty()) backend_.quit(0);
}

}  // namespace oriel
