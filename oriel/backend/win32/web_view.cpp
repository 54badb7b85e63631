#include "web_view.hpp"

#include <bcrypt.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <cstdio>
#include <utility>

#include "oriel/port/platform.hpp"
#include "text.hpp"

namespace oriel::win32 {
namespace {

// The subclass's identifier on the window; one web view per window.
constexpr UINT_PTR kSubclassId = 0x57565631;

// Posted to the window when its web view must be made again; handled by the subclass, outside
// the runtime's event handler.
UINT recreate_message() {
  static const UINT message = RegisterWindowMessageW(L"oriel.web_view.recreate");
  return message;
}

Error webview_error(const std::string& step, HRESULT result) {
  return Error{ErrorKind::WebEngine,
               step + ": " + hex_result(result) + " (" + result_message(result) + ")"};
}

// One "Name: value" line per header, as the runtime reads a response's header text.
std::wstring header_lines(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::wstring text;
  for (const auto& [name, value] : headers) {
    if (!text.empty()) text += L"\r\n";
    text += widen(name) + L": " + widen(value);
  }
  return text;
}

constexpr std::size_t kTokenLength = 32;
// What the shim posts to ask for its document's token: the mark, then its secret of 32 lower-case
// hexadecimal digits. The same mark alone, posted to a page, asks the shim to ask again.
constexpr wchar_t kAskMark = L'?';

// A script for one document alone (script_for_document), as the runtime takes it.
std::wstring for_document(const std::string& guard, std::uint64_t document,
                          const std::string& script) {
  return widen(script_for_document(guard, document, script));
}

// A new document's token: 128 bits from the system's random number generator, as 32 lower-case
// hexadecimal digits. Empty when the generator fails: such a document is never heard.
std::wstring new_document_token() {
  unsigned char bits[kTokenLength / 2];
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, bits, sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return {};
  }
  static constexpr wchar_t digits[] = L"0123456789abcdef";
  std::wstring token;
  for (const unsigned char b : bits) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

// Whether a posted text begins with the token; the comparison takes the same time wherever the
// two differ.
bool carries_token(const wchar_t* text, const std::wstring& token) {
  if (token.size() != kTokenLength) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < kTokenLength; ++i) {
    if (text[i] == L'\0') return false;
    difference |= static_cast<unsigned>(text[i] ^ token[i]);
  }
  return difference == 0;
}

// The web view's current address, as the runtime reports it.
std::string current_address(webview2::WebView* webview) {
  CoString source;
  if (!webview || FAILED(webview->get_Source(&source.text))) return {};
  return source.utf8();
}

// Whether a posted text is an ask: the mark and a secret of 32 lower-case hexadecimal digits.
bool is_ask(const wchar_t* text) {
  if (text[0] != kAskMark) return false;
  for (std::size_t i = 1; i <= kTokenLength; ++i) {
    const wchar_t c = text[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return text[kTokenLength + 1] == L'\0';
}

template <class Interface, class A, class B>
ComPtr<Interface> make_handler(const GUID& iid, std::function<HRESULT(A, B)> call) {
  return ComPtr<Interface>(new Handler<Interface, A, B>(iid, std::move(call)));
}

// The outcome of one of the runtime's asynchronous creations.
template <class T>
struct Completion {
  bool done = false;
  HRESULT result = E_FAIL;
  ComPtr<T> value;
  void finish(HRESULT outcome, T* created) {
    if (done) return;
    result = outcome;
    if (SUCCEEDED(outcome)) value = ComPtr<T>::retain(created);
    done = true;
  }
};

// What the making of a web view ends in when its window was destroyed meanwhile.
Error destroyed_while_made() {
  return Error{ErrorKind::WebEngine, "the window was destroyed while its web view was being made"};
}

// What a creation reports when it fails, and when the application ends while it waits.
struct CreationTexts {
  const char* failed;
  const char* ended;
};

// Starts one of the runtime's asynchronous creations with a completion handler and waits for the
// completion, with the thread's messages running. The handler keeps its own record, since the
// runtime may call it after the wait gave up. A window destroyed meanwhile (`closed`) has
// released its web view: what was made for it is given up, a controller closed, and the wait
// ends in `gone`.
template <class Handler, class Made>
Result<ComPtr<Made>> await_completion(const GUID& handler_iid,
                                      const std::function<HRESULT(Handler*)>& start,
                                      const MessagePump& pump, const bool& closed,
                                      const Error& gone, CreationTexts texts) {
  auto completion = std::make_shared<Completion<Made>>();
  auto handler = make_handler<Handler, HRESULT, Made*>(handler_iid,
                                                       [completion](HRESULT result, Made* created) {
                                                         completion->finish(result, created);
                                                         return S_OK;
                                                       });
  if (const HRESULT result = start(handler.get()); FAILED(result))
    return webview_error(texts.failed, result);
  if (!pump(completion->done)) return Error{ErrorKind::WebEngine, texts.ended};
  if (closed) {
    if constexpr (requires(Made * made) { made->Close(); }) {
      if (completion->value) completion->value->Close();
    }
    return gone;
  }
  if (FAILED(completion->result) || !completion->value)
    return webview_error(texts.failed, completion->result);
  return completion->value;
}

// The outcomes of the start-up scripts' additions: done when every one has come, or at the
// first failure.
struct ScriptAdditions {
  std::size_t pending = 0;
  HRESULT failure = S_OK;
  bool done = false;
  void finish_one(HRESULT outcome) {
    if (done) return;
    if (FAILED(outcome)) {
      failure = outcome;
      done = true;
      return;
    }
    if (pending > 0 && --pending == 0) done = true;
  }
};

}  // namespace

Result<std::unique_ptr<WebView>> WebView::create(HWND window, WebViewSetup setup,
                                                 const MessagePump& pump) {
  std::unique_ptr<WebView> view(new WebView(window));
  if (auto started = view->start(std::move(setup), pump); !started) {
    view->release();
    return started.error();
  }
  return view;
}

WebView::~WebView() { release(); }

Status WebView::start(WebViewSetup setup, const MessagePump& pump) {
  pump_ = pump;
  if (auto opened = open(std::move(setup)); !opened) return opened;
  if (!SetWindowSubclass(window_, subclass_procedure, kSubclassId,
                         reinterpret_cast<DWORD_PTR>(this))) {
    return Error{ErrorKind::WebEngine, "the window could not be subclassed for its web view"};
  }
  subclassed_ = true;
  controller_->MoveFocus(webview2::kMoveFocusProgrammatic);
  return success();
}

Status WebView::open(WebViewSetup setup) {
  shared_ = std::make_shared<Shared>();
  shared_->setup = std::move(setup);
  shared_->restarts = restarts_;
  shared_->ledger = ledger_;
  const WebViewSetup& s = shared_->setup;
  const MessagePump& pump = pump_;
  // A window destroyed while this waits has released the web view: nothing more is made.
  const std::shared_ptr<Shared> current = shared_;
  const Error gone = destroyed_while_made();

  // Environment, then the controller: each completion arrives through this thread's messages.
  auto environment = await_completion<webview2::EnvironmentCompletedHandler, webview2::Environment>(
      webview2::kIID_EnvironmentCompletedHandler,
      [&s](webview2::EnvironmentCompletedHandler* handler) {
        return create_environment(s.environment, handler);
      },
      pump, current->closed, gone,
      {"the WebView2 environment could not be created",
       "the application ended while the WebView2 environment was being created"});
  if (!environment) return environment.error();
  shared_->environment = *environment;

  auto controller = await_completion<webview2::ControllerCompletedHandler, webview2::Controller>(
      webview2::kIID_ControllerCompletedHandler,
      [this](webview2::ControllerCompletedHandler* handler) {
        return shared_->environment->CreateCoreWebView2Controller(window_, handler);
      },
      pump, current->closed, gone,
      {"the WebView2 controller could not be created",
       "the application ended while the web view was being created"});
  if (!controller) return controller.error();
  controller_ = *controller;
  HRESULT result = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(result) || !webview_)
    return webview_error("the web view could not be reached", result);
  fit_to_client_area();

  if (Status applied = apply_settings(); !applied) return applied;
  if (Status added = add_startup_scripts(); !added) return added;
  if (Status installed = install_handlers(); !installed) return installed;

  if (FAILED(result = webview_->Navigate(widen(s.start_url).c_str()))) {
    return webview_error("the first navigation could not start", result);
  }
  return success();
}

Status WebView::apply_settings() {
  const WebViewSetup& s = shared_->setup;
  HRESULT result = S_OK;
  // Settings: everything not named here keeps the runtime's default.
  ComPtr<webview2::Settings> settings;
  result = webview_->get_Settings(settings.put());
  if (FAILED(result) || !settings)
    return webview_error("the web view's settings could not be read", result);
  if (FAILED(result = settings->put_IsStatusBarEnabled(FALSE)) ||
      FAILED(result = settings->put_AreDefaultContextMenusEnabled(TRUE)) ||
      FAILED(result = settings->put_IsZoomControlEnabled(FALSE)) ||
      FAILED(result = settings->put_AreDevToolsEnabled(FALSE))) {
    return webview_error("the web view's settings could not be applied", result);
  }
  // Pinch zoom can be switched off only where the runtime offers it.
  ComPtr<webview2::Settings5> settings5;
  if (SUCCEEDED(settings->QueryInterface(webview2::kIID_Settings5,
                                         reinterpret_cast<void**>(settings5.put()))) &&
      settings5 && FAILED(result = settings5->put_IsPinchZoomEnabled(FALSE))) {
    return webview_error("the web view's settings could not be applied", result);
  }
  if (s.user_agent) {
    ComPtr<webview2::Settings2> settings2;
    result = settings->QueryInterface(webview2::kIID_Settings2,
                                      reinterpret_cast<void**>(settings2.put()));
    if (SUCCEEDED(result) && !settings2) result = E_NOINTERFACE;
    if (FAILED(result) || FAILED(result = settings2->put_UserAgent(s.user_agent->c_str()))) {
      return webview_error("the user agent could not be set", result);
    }
  }

  return success();
}

Status WebView::add_startup_scripts() {
  const WebViewSetup& s = shared_->setup;
  const std::shared_ptr<Shared> current = shared_;
  HRESULT result = S_OK;
  // Start-up scripts, in their order, before every document's own. The runtime applies an
  // addition asynchronously: a script is certain to run in a later document only once its
  // completion has come. The first navigation therefore waits for every completion, and a
  // failed addition fails the web view like a refused call.
  auto additions = std::make_shared<ScriptAdditions>();
  additions->pending = s.startup_scripts.size();
  additions->done = additions->pending == 0;
  for (const auto& script : s.startup_scripts) {
    auto on_added = make_handler<webview2::ScriptAddedHandler, HRESULT, LPCWSTR>(
        webview2::kIID_ScriptAddedHandler, [additions](HRESULT outcome, LPCWSTR) {
          additions->finish_one(outcome);
          return S_OK;
        });
    if (FAILED(result = webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(),
                                                                      on_added.get()))) {
      return webview_error("a start-up script could not be added", result);
    }
  }
  if (!pump_(additions->done)) {
    return Error{ErrorKind::WebEngine,
                 "the application ended while the start-up scripts were being added"};
  }
  if (current->closed) return destroyed_while_made();
  if (FAILED(additions->failure))
    return webview_error("a start-up script could not be added", additions->failure);

  return success();
}

// Each handler reaches the core through the shared part, which the runtime's references keep; a
// handler does nothing once the controller was closed.
Status WebView::install_handlers() {
  const std::shared_ptr<Shared> shared = shared_;
  const HWND window = window_;
  webview2::EventToken token{};
  HRESULT result = S_OK;

  auto on_message = make_handler<webview2::WebMessageReceivedEventHandler, webview2::WebView*,
                                 webview2::WebMessageReceivedEventArgs*>(
      webview2::kIID_WebMessageReceivedEventHandler,
      [shared](webview2::WebView* sender, webview2::WebMessageReceivedEventArgs* args) {
        return on_web_message(*shared, sender, args);
      });
  if (FAILED(result = webview_->add_WebMessageReceived(on_message.get(), &token)))
    return webview_error("the message handler could not be installed", result);

  // The web view may navigate anywhere: every navigation is approved as it is.
  auto on_navigation = make_handler<webview2::NavigationStartingEventHandler, webview2::WebView*,
                                    webview2::NavigationStartingEventArgs*>(
      webview2::kIID_NavigationStartingEventHandler,
      [](webview2::WebView*, webview2::NavigationStartingEventArgs*) { return S_OK; });
  if (FAILED(result = webview_->add_NavigationStarting(on_navigation.get(), &token)))
    return webview_error("the navigation handler could not be installed", result);

  auto on_content = make_handler<webview2::ContentLoadingEventHandler, webview2::WebView*,
                                 webview2::ContentLoadingEventArgs*>(
      webview2::kIID_ContentLoadingEventHandler,
      [shared](webview2::WebView* sender, webview2::ContentLoadingEventArgs*) {
        return on_content_loading(*shared, sender);
      });
  if (FAILED(result = webview_->add_ContentLoading(on_content.get(), &token)))
    return webview_error("the document handler could not be installed", result);

  auto on_close =
      make_handler<webview2::WindowCloseRequestedEventHandler, webview2::WebView*, IUnknown*>(
          webview2::kIID_WindowCloseRequestedEventHandler,
          [shared](webview2::WebView*, IUnknown*) { return on_close_requested(*shared); });
  if (FAILED(result = webview_->add_WindowCloseRequested(on_close.get(), &token)))
    return webview_error("the close handler could not be installed", result);

  auto on_resource = make_handler<webview2::WebResourceRequestedEventHandler, webview2::WebView*,
                                  webview2::WebResourceRequestedEventArgs*>(
      webview2::kIID_WebResourceRequestedEventHandler,
      [shared](webview2::WebView*, webview2::WebResourceRequestedEventArgs* args) {
        return on_resource_requested(*shared, args);
      });
  if (FAILED(result = webview_->add_WebResourceRequested(on_resource.get(), &token)))
    return webview_error("the internal origin's handler could not be installed", result);
  if (FAILED(result = webview_->AddWebResourceRequestedFilter(shared->setup.resource_filter.c_str(),
                                                              webview2::kResourceContextAll)))
    return webview_error("the internal origin's filter could not be added", result);

  auto on_failed = make_handler<webview2::ProcessFailedEventHandler, webview2::WebView*,
                                webview2::ProcessFailedEventArgs*>(
      webview2::kIID_ProcessFailedEventHandler,
      [shared, window](webview2::WebView* sender, webview2::ProcessFailedEventArgs* args) {
        return on_process_failed(*shared, window, sender, args);
      });
  if (FAILED(result = webview_->add_ProcessFailed(on_failed.get(), &token)))
    return webview_error("the process failure handler could not be installed", result);
  return success();
}

// A text counts only with the recorded document's token and from a sender of that document's
// origin, and goes on without its token, with the address that document committed with. A text
// of a document that has gone (posted while it unloaded), a text of a document that the record
// does not know yet (its ContentLoading has not come, or never comes: a restore), a text without
// the token and messages that are not text are ignored. An ask is answered only for the recorded
// document, to a sender of its origin, and only to the first secret that asked: the token goes
// with that secret in front, so that only the shim holding it takes it, and with the document's
// number, which scripts for that document carry.
HRESULT WebView::on_web_message(Shared& shared, webview2::WebView* sender,
                                webview2::WebMessageReceivedEventArgs* args) {
  const DocumentLedger::Document* document = shared.ledger->current();
  DocumentVoice& voice = shared.voice;
  if (shared.closed || !args || !shared.setup.on_message || !document ||
      voice.number != document->number || voice.token.empty())
    return S_OK;
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(&text.text)) || !text.text) return S_OK;
  const bool ask = is_ask(text.text);
  if (!ask && !carries_token(text.text, voice.token)) return S_OK;
  CoString source;
  if (FAILED(args->get_Source(&source.text)) || !source.text ||
      !shared.ledger->sent_by_current(0, source.utf8()))
    return S_OK;
  if (ask) {
    const std::wstring secret(text.text + 1, kTokenLength);
    if (!voice.claimed_by.empty() && voice.claimed_by != secret) return S_OK;
    voice.claimed_by = secret;
    if (sender) {
      const std::wstring answer = secret + voice.token + std::to_wstring(voice.number);
      sender->PostWebMessageAsString(answer.c_str());
    }
    return S_OK;
  }
  shared.setup.on_message(document->address, narrow(text.text + kTokenLength), document->number);
  return S_OK;
}

// A new top-level document has committed, before any script of it runs: the record takes it with
// the next number and the address it committed with, and it gets a token of its own, not yet
// claimed; the documents before it are gone with what they registered, whether or not the new
// one runs script. Until the new one registers anything itself, no event reaches it and nothing
// of the old ones holds the window open. A document back from the back/forward cache comes this
// way too, when the runtime reports it, and registers again; one that the runtime does not
// report is never heard. The notice makes the shim ask (again), should its first ask have come
// before this.
HRESULT WebView::on_content_loading(Shared& shared, webview2::WebView* sender) {
  if (shared.closed) return S_OK;
  const auto& document = shared.ledger->commit(0, current_address(sender));
  shared.voice = DocumentVoice{document.number, new_document_token(), {}};
  if (shared.setup.on_documents_gone) shared.setup.on_documents_gone();
  if (sender) {
    const wchar_t notice[] = {kAskMark, L'\0'};
    sender->PostWebMessageAsString(notice);
  }
  return S_OK;
}

// window.close: the window goes at once, without asking the pages.
HRESULT WebView::on_close_requested(Shared& shared) {
  if (!shared.closed && shared.setup.on_page_close) shared.setup.on_page_close();
  return S_OK;
}

// The internal origin, answered before the handler returns (no deferral).
HRESULT WebView::on_resource_requested(Shared& shared,
                                       webview2::WebResourceRequestedEventArgs* args) {
  if (shared.closed || !args || !shared.setup.on_resource || !shared.environment) return S_OK;
  ComPtr<webview2::WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  CoString uri, method;
  if (FAILED(request->get_Uri(&uri.text)) || !uri.text) return S_OK;
  WebRequest asked;
  asked.url = uri.utf8();
  if (SUCCEEDED(request->get_Method(&method.text)) && method.text) asked.method = method.utf8();
  const auto answer = shared.setup.on_resource(asked);
  if (!answer) return S_OK;
  ComPtr<IStream> body;
  if (!answer->body.empty()) {
    body = ComPtr<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer->body.data()),
                                             static_cast<UINT>(answer->body.size())));
    if (!body) return S_OK;
  }
  ComPtr<webview2::WebResourceResponse> response;
  if (SUCCEEDED(shared.environment->CreateWebResourceResponse(
          body.get(), answer->status, widen(answer->reason).c_str(),
          header_lines(answer->headers).c_str(), response.put())) &&
      response) {
    args->put_Response(response.get());
  }
  return S_OK;
}

// The engine's process ended. The window's documents are gone with it, whatever comes next. A
// page's process is started again by the runtime on an error page: reloading brings the page
// back. When the browser process ended, the web view is closed for good and a new one is made
// from the window's own message, outside this handler. Either only while the budget allows; past
// it the page is left as it is and the window stays usable and closable.
HRESULT WebView::on_process_failed(Shared& shared, HWND window, webview2::WebView* sender,
                                   webview2::ProcessFailedEventArgs* args) {
  if (shared.closed || !args) return S_OK;
  int kind = -1;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  if (kind != webview2::kBrowserProcessExited && kind != webview2::kRenderProcessExited)
    return S_OK;
  const bool browser = kind == webview2::kBrowserProcessExited;
  shared.ledger->clear();
  shared.voice = {};
  if (shared.setup.on_documents_gone) shared.setup.on_documents_gone();
  if (browser) shared.closed = true;  // the runtime has closed this web view
  const auto decision = shared.restarts->decide(
      shared.setup.label,
      ProcessEnd{browser ? "web engine's browser process" : "web engine's page's process", "ended",
                 browser});
  std::fputs(decision.diagnostic.c_str(), stderr);
  switch (decision.action) {
    case RestartAction::LeaveAsItIs:
      return S_OK;
    case RestartAction::MakeWebView:
      PostMessageW(window, recreate_message(), 0, 0);
      return S_OK;
    case RestartAction::Reload:
      break;
  }
  if (!sender || FAILED(sender->Reload())) {
    if (sender) sender->Navigate(widen(shared.setup.start_url).c_str());
  }
  return S_OK;
}

void WebView::recreate() {
  if (!shared_ || !subclassed_) return;
  WebViewSetup setup = shared_->setup;
  close_engine();
  if (auto opened = open(std::move(setup)); !opened) {
    close_engine();
    std::fprintf(stderr, "oriel: the web view of window `%s` could not be made again: %s\n",
                 shared_ ? shared_->setup.label.c_str() : "", opened.error().message.c_str());
    return;
  }
  if (controller_) controller_->MoveFocus(webview2::kMoveFocusProgrammatic);
}

void WebView::close_engine() {
  if (shared_) shared_->closed = true;
  if (controller_) controller_->Close();
  webview_ = {};
  controller_ = {};
  if (shared_) shared_->environment = {};
}

void WebView::execute_script(std::uint64_t document, const std::string& script) {
  if (!webview_ || !shared_) return;
  if (document == 0) {
    webview_->ExecuteScript(widen(script).c_str(), nullptr);
    return;
  }
  if (!shared_->ledger->holds(0, document)) return;
  webview_->ExecuteScript(for_document(shared_->setup.document_guard, document, script).c_str(),
                          nullptr);
}

void WebView::answer(std::uint64_t document, const std::string& answer, const std::string& gone) {
  if (!webview_ || !shared_) return;
  if (document == 0) {
    webview_->ExecuteScript(widen(answer).c_str(), nullptr);
    return;
  }
  const DocumentLedger& ledger = *shared_->ledger;
  switch (ledger.deliver_to(0, document)) {
    case DocumentLedger::Delivery::ToDocument:
      webview_->ExecuteScript(for_document(shared_->setup.document_guard, document, answer).c_str(),
                              nullptr);
      return;
    case DocumentLedger::Delivery::GoneWarning:
      webview_->ExecuteScript(
          for_document(shared_->setup.document_guard, ledger.current()->number, gone).c_str(),
          nullptr);
      return;
    case DocumentLedger::Delivery::Drop:
      return;
  }
}

void WebView::fit_to_client_area() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView::release() {
  if (subclassed_) {
    RemoveWindowSubclass(window_, subclass_procedure, kSubclassId);
    subclassed_ = false;
  }
  close_engine();
}

LRESULT CALLBACK WebView::subclass_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR, DWORD_PTR self) {
  auto* view = reinterpret_cast<WebView*>(self);
  if (message == recreate_message()) {
    view->recreate();
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      view->fit_to_client_area();
      break;
    case WM_SETFOCUS:
    case WM_ENTERSIZEMOVE:
      if (view->controller_) view->controller_->MoveFocus(webview2::kMoveFocusProgrammatic);
      break;
    case WM_WINDOWPOSCHANGED:
      if (view->controller_) view->controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_DESTROY: {
      // The window's own procedure tells the pages first; then the web view goes.
      const LRESULT answer = DefSubclassProc(hwnd, message, wparam, lparam);
      view->release();
      return answer;
    }
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace oriel::win32
