// A stand-in for the web view runtime's client library (EmbeddedBrowserWebView.dll), for running
// the real client under Wine. It answers the calls that a host makes, records each of them in a
// log, and then plays a scripted page: it posts messages, asks for resources, starts navigations
// and asks to close, through the handlers that the host installed.
//
// Its interfaces are laid out here slot by slot from the runtime's published interface facts,
// independently of the client's own declarations, so that a slot the client gets wrong shows up
// as a wrong or unexpected call in the log. Objects are never freed: a final release is only
// recorded.
//
// Files next to the library: page.json (read at environment creation) and calls.log (one JSON
// object a line, appended). page.json holds {"config": {...}, "steps": [...]}:
//   config.fail: "environment" or "controller": that creation completes with E_FAIL; the name
//                of a call ("Navigate", "add_WebMessageReceived", "put_IsZoomControlEnabled", ...):
//                that call answers E_FAIL
//   config.settings5: false: the settings object does not offer the pinch-zoom interface
//   config.environment_failures: N: the first N environment creations complete with E_FAIL
//   config.fail_script: N: the N-th start-up script's addition completes with E_FAIL
//   Navigate records the start-up scripts in effect for the document it begins (see
//   webview_add_script), and CreateEnvironment the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER it sees
//   steps: {"do": "message", "source": URL, "text": TEXT} or {..., "json": JSON} (not a string):
//          a text goes out as the page-side shim sends it, behind the token that the current
//          document's shim holds (or once it holds one); "from": N behind document N's instead (a
//          document that has gone, still posting), "bare": true as it is; "commit": URL: a new
//          document commits as soon as the host's handler has returned, before anything else runs
//          {"do": "request", "uri": URL, "method": M, "context": N}
//          {"do": "navigation", "uri": URL}   a navigation starts (and is approved or not)
//          {"do": "commit", "uri": URL}   a navigation starts and a new top-level document commits
//          {"do": "restore", "document": N, "uri": URL}   document N comes back from the
//                back/forward cache as it was: it commits again, and no start-up script runs anew
//          {"do": "back"}   the document before the current one in the history comes back from
//                the back/forward cache, as "restore" does
//          "reported": false on "commit", "restore" or "back": the commit raises no ContentLoading
//                (yet); {"do": "content-loading"} raises the oldest one held back, late
//          {"do": "wait", "for": TEXT, "ms": N}  until an executed script contains TEXT
//          {"do": "resize", "width": W, "height": H}   {"do": "move", "x": X, "y": Y}
//          {"do": "send", "message": N}   a bare window message to the host's window
//          {"do": "close"}   the page asks to close its window
//          {"do": "wm-close"}   WM_CLOSE to the host's window
//          {"do": "process-failed", "kind": N}   the engine's process of that kind failed; after
//          kind 0
//                (the browser process) the web view is closed, as the runtime closes it
//          {"do": "wait-call", "call": NAME, "count": N, "ms": M}   until the host made NAME N
//          times
//   Reload records the start-up scripts in effect, like Navigate; a new controller starts its web
//   view with no scripts, as a new browser process does
//   Documents: each Navigate, Reload and commit step makes a new top-level document, numbered from
//   1; ContentLoading is raised when it commits, before anything of it is played, unless the step
//   holds it back. ExecuteScript and PostWebMessageAsString record the document that the script
//   or text went to.
//   The page-side shim of each document is played as well: as the document starts, and as it
//   comes back from the back/forward cache (having dropped its token and number), it draws a
//   secret and asks with it ("?" and the secret); it takes an answer that begins with its secret
//   (the secret, the token, the document's number), asks again on the host's notice ("?"), keeps
//   a text posted before its token came until it comes, and runs a script wrapped for one
//   document (if(window["GUARD"](N)){...}) only when N is its number: the log records
//   whether each script ran ("ran"), and only what ran counts for the waits and the state.
#include <windows.h>
// After windows.h:
#include <objidl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using Slot = void*;

// ---------------------------------------------------------------------------------------------
// Text and the log.

std::string utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length) - 1);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// A string for the caller, allocated the way the runtime's callers free it.
HRESULT co_string(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring w = wide(text);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(w.begin(), w.end(), *out);
  (*out)[w.size()] = L'\0';
  return S_OK;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::wstring library_folder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&library_folder), &self);
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(self, path, static_cast<DWORD>(std::size(path)));
  std::wstring full(path, length);
  return full.substr(0, full.find_last_of(L"\\/") + 1);
}

std::map<std::string, int> call_counts;  // what the log holds, by call

void record(json entry) {
  if (entry.contains("call") && entry["call"].is_string())
    ++call_counts[entry["call"].get<std::string>()];
  static const std::wstring path = library_folder() + L"calls.log";
  const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

std::string guid_text(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

GUID guid(const char* text) {
  GUID id{};
  unsigned long d1 = 0;
  unsigned d2 = 0, d3 = 0, b[8] = {};
  std::sscanf(text, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2],
              &b[3], &b[4], &b[5], &b[6], &b[7]);
  id.Data1 = d1;
  id.Data2 = static_cast<unsigned short>(d2);
  id.Data3 = static_cast<unsigned short>(d3);
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<unsigned char>(b[i]);
  return id;
}

// Interface identifiers, as the runtime publishes them.
const GUID kEnvironment = guid("b96d755e-0319-4e92-a296-23436f46a1fc");
const GUID kEnvironmentOptions = guid("2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
const GUID kEnvironmentCompleted = guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
const GUID kControllerCompleted = guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
const GUID kController = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
const GUID kWebView = guid("76eceacb-0462-4d94-ac83-423a6793775e");
const GUID kSettings = guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
const GUID kSettings2 = guid("ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
const GUID kSettings3 = guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
const GUID kSettings4 = guid("cb56846c-4168-4d53-b04f-03b6d6796ff2");
const GUID kSettings5 = guid("183e7052-1d03-43a0-ab99-98e043b66b39");
const GUID kMessageArgs = guid("0f99a40c-e962-4207-9e92-e3d542eff849");
const GUID kMessageHandler = guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
const GUID kNavigationArgs = guid("5b495469-e119-438a-9b18-7604f25f2e49");
const GUID kNavigationHandler = guid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
const GUID kResourceArgs = guid("453e667f-12c7-49d4-be6d-ddbe7956f57a");
const GUID kResourceHandler = guid("ab00b74c-15f1-4646-80e8-e76341d25d71");
const GUID kResourceRequest = guid("97055cd4-512c-4264-8b5f-e3f446cea6a5");
const GUID kRequestHeaders = guid("e86cac0e-5523-465c-b536-8fb9fc8c8c60");
const GUID kResourceResponse = guid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
const GUID kCloseHandler = guid("5c19e9e0-092f-486b-affa-ca8231913039");
const GUID kScriptAddedHandler = guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
const GUID kScriptExecutedHandler = guid("49511172-cc67-4bca-9923-137112f4c4cc");
const GUID kProcessFailedArgs = guid("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
const GUID kProcessFailedHandler = guid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
const GUID kContentLoadingArgs = guid("0c8a1275-9b6b-4901-87ad-70df25bafa6e");
const GUID kContentLoadingHandler = guid("364471e7-f2be-4910-bdba-d72077d51c4b");

// ---------------------------------------------------------------------------------------------
// Calling the host's objects by slot.

template <class R, class... A>
R call_slot(void* object, int slot, A... arguments) {
  using Function = R(STDMETHODCALLTYPE*)(void*, A...);
  auto function = reinterpret_cast<Function>((*static_cast<Slot**>(object))[slot]);
  return function(object, arguments...);
}
void host_add_ref(void* object) { call_slot<ULONG>(object, 1); }
void host_release(void* object) { call_slot<ULONG>(object, 2); }
// Whether the host's object answers to the identifier it is expected to implement.
bool host_answers(void* object, const GUID& iid) {
  void* out = nullptr;
  if (FAILED(call_slot<HRESULT>(object, 0, &iid, &out)) || !out) return false;
  host_release(out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Our objects: a slot table first, as every caller expects, then our own state.

struct Object {
  Slot* table;
  LONG references = 1;
  const char* kind;
  std::vector<GUID> iids;
};

HRESULT STDMETHODCALLTYPE query_interface(Object* self, const GUID* iid, void** out) {
  if (!out) return E_POINTER;
  bool known = IsEqualGUID(*iid, IID_IUnknown);
  for (const GUID& mine : self->iids) known = known || IsEqualGUID(*iid, mine);
  if (!known) {
    *out = nullptr;
    record({{"call", "QueryInterface"},
            {"object", self->kind},
            {"iid", guid_text(*iid)},
            {"answer", "E_NOINTERFACE"}});
    return E_NOINTERFACE;
  }
  ++self->references;
  *out = self;
  return S_OK;
}
ULONG STDMETHODCALLTYPE add_ref(Object* self) { return static_cast<ULONG>(++self->references); }
ULONG STDMETHODCALLTYPE release(Object* self) {
  const LONG left = --self->references;
  if (left == 0) record({{"call", "released"}, {"object", self->kind}});
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Any slot that the stand-in does not implement: a call there is a fault of the host.
template <int N>
HRESULT STDMETHODCALLTYPE unexpected(Object* self) {
  record({{"call", "unexpected"}, {"object", self->kind}, {"slot", N}});
  return E_NOTIMPL;
}
template <std::size_t... N>
std::array<Slot, sizeof...(N)> unexpected_slots(std::index_sequence<N...>) {
  return {reinterpret_cast<Slot>(&unexpected<static_cast<int>(N)>)...};
}

template <class F>
Slot slot(F function) {
  return reinterpret_cast<Slot>(function);
}

Slot* make_table(std::size_t count, std::initializer_list<std::pair<int, Slot>> entries) {
  static const auto fallback = unexpected_slots(std::make_index_sequence<64>{});
  auto* table = new Slot[count];
  for (std::size_t i = 0; i < count; ++i) table[i] = fallback[i];
  table[0] = slot(&query_interface);
  table[1] = slot(&add_ref);
  table[2] = slot(&release);
  for (const auto& [index, function] : entries) table[index] = function;
  return table;
}

// ---------------------------------------------------------------------------------------------
// The state of the one web view.

struct Runtime {
  json config = json::object();
  json steps = json::array();
  std::size_t next_step = 0;
  DWORD ui_thread = 0;
  HWND parent = nullptr;
  Object* environment = nullptr;
  Object* controller = nullptr;
  Object* webview = nullptr;
  Object* settings = nullptr;
  std::string source;  // the top-level document's address
  int document = 0;    // the top-level document's number; 0 before the first commits
  int documents_made = 0;
  std::map<std::string, void*> handlers;
  std::int64_t next_token = 1;
  std::vector<std::string> executed;
  std::vector<int> executed_in;  // the document each executed script went to
  // The page-side shim of each document, by document.
  struct Shim {
    std::string uri;                   // the document's address
    std::string secret;                // what it asks with: 32 lower-case hexadecimal digits
    std::string token;                 // what the host answered it; empty: none (yet)
    std::uint64_t number = 0;          // the document's number in the host's answer
    std::vector<std::string> waiting;  // texts posted before the token came
  };
  std::map<int, Shim> shims;
  std::uint32_t secrets_drawn = 0;
  // The top-level documents in the order of the history, and the current one's place in it.
  std::vector<std::pair<int, std::string>> history;
  std::size_t history_at = 0;
  // Commits whose ContentLoading is held back, oldest first: the document and its address.
  std::vector<std::pair<int, std::string>> unreported;
  int scripts_added = 0;
  std::vector<int> scripts_in_effect;  // additions that took effect, by their number
  bool closed = false;
  Object* exited_controller = nullptr;  // closed by the runtime when its browser process ended
  std::map<UINT_PTR, std::function<void()>> timers;
};
Runtime runtime;

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const auto found = runtime.timers.find(id);
  if (found == runtime.timers.end()) return;
  auto task = std::move(found->second);
  runtime.timers.erase(found);
  task();
}

// Runs a task later from the thread's message loop, as the runtime's completions arrive.
void later(UINT milliseconds, std::function<void()> task) {
  const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, on_timer);
  if (id) runtime.timers[id] = std::move(task);
}

// Whether the page script asks this call to fail.
bool refuse(const std::string& call) {
  if (runtime.config.value("fail", "") != call) return false;
  record({{"call", "refused"}, {"what", call}});
  return true;
}

json client_rect(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return json{r.left, r.top, r.right, r.bottom};
}

// ---------------------------------------------------------------------------------------------
// Settings: nine switches, then the chain's user agent, accelerator keys, autofill and pinch zoom.

struct Settings : Object {
  std::map<int, BOOL> switches;  // by the slot of the switch's getter
  std::string user_agent = "Mozilla/5.0 (stand-in)";
};

const std::map<int, const char*> kSwitchNames = {{3, "IsScriptEnabled"},
                                                 {5, "IsWebMessageEnabled"},
                                                 {7, "AreDefaultScriptDialogsEnabled"},
                                                 {9, "IsStatusBarEnabled"},
                                                 {11, "AreDevToolsEnabled"},
                                                 {13, "AreDefaultContextMenusEnabled"},
                                                 {15, "AreHostObjectsAllowed"},
                                                 {17, "IsZoomControlEnabled"},
                                                 {19, "IsBuiltInErrorPageEnabled"},
                                                 {23, "AreBrowserAcceleratorKeysEnabled"},
                                                 {25, "IsPasswordAutosaveEnabled"},
                                                 {27, "IsGeneralAutofillEnabled"},
                                                 {29, "IsPinchZoomEnabled"}};

template <int Getter>
HRESULT STDMETHODCALLTYPE get_switch(Settings* self, BOOL* value) {
  if (!value) return E_POINTER;
  const auto found = self->switches.find(Getter);
  *value = found == self->switches.end() ? TRUE : found->second;
  return S_OK;
}
template <int Getter>
HRESULT STDMETHODCALLTYPE put_switch(Settings* self, BOOL value) {
  if (refuse(std::string("put_") + kSwitchNames.at(Getter))) return E_FAIL;
  self->switches[Getter] = value;
  record(
      {{"call", "put_setting"}, {"setting", kSwitchNames.at(Getter)}, {"value", value != FALSE}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_user_agent(Settings* self, LPWSTR* value) {
  return co_string(self->user_agent, value);
}
HRESULT STDMETHODCALLTYPE put_user_agent(Settings* self, LPCWSTR value) {
  self->user_agent = utf8(value);
  record({{"call", "put_setting"}, {"setting", "UserAgent"}, {"value", self->user_agent}});
  return S_OK;
}

template <int... Getter>
Slot* settings_table(std::integer_sequence<int, Getter...>) {
  return make_table(31, {{Getter, slot(&get_switch<Getter>)}...,
                         {Getter + 1, slot(&put_switch<Getter>)}...,
                         {21, slot(&get_user_agent)},
                         {22, slot(&put_user_agent)}});
}

Settings* make_settings() {
  auto* settings = new Settings;
  settings->table =
      settings_table(std::integer_sequence<int, 3, 5, 7, 9, 11, 13, 15, 17, 19, 23, 25, 27, 29>{});
  settings->kind = "Settings";
  settings->iids = {kSettings, kSettings2, kSettings3, kSettings4};
  if (runtime.config.value("settings5", true)) settings->iids.push_back(kSettings5);
  return settings;
}

// ---------------------------------------------------------------------------------------------
// Event arguments, requests and responses.

struct MessageArgs : Object {
  std::string source;
  json message;  // a string, or any other JSON value
};
HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* out) {
  return co_string(self->source, out);
}
HRESULT STDMETHODCALLTYPE message_json(MessageArgs* self, LPWSTR* out) {
  return co_string(self->message.dump(), out);
}
HRESULT STDMETHODCALLTYPE message_string(MessageArgs* self, LPWSTR* out) {
  if (!out) return E_POINTER;
  if (!self->message.is_string()) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  return co_string(self->message.get<std::string>(), out);
}

struct NavigationArgs : Object {
  std::string uri;
  BOOL cancel = FALSE;
  bool cancel_written = false;
};
HRESULT STDMETHODCALLTYPE navigation_uri(NavigationArgs* self, LPWSTR* out) {
  return co_string(self->uri, out);
}
HRESULT STDMETHODCALLTYPE navigation_false(NavigationArgs*, BOOL* out) {
  if (!out) return E_POINTER;
  *out = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_headers(NavigationArgs*, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE navigation_get_cancel(NavigationArgs* self, BOOL* out) {
  if (!out) return E_POINTER;
  *out = self->cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_put_cancel(NavigationArgs* self, BOOL cancel) {
  self->cancel = cancel;
  self->cancel_written = true;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_id(NavigationArgs*, UINT64* out) {
  if (!out) return E_POINTER;
  *out = 7;
  return S_OK;
}

struct Request : Object {
  std::string uri;
  std::string method;
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* out) {
  return co_string(self->uri, out);
}
HRESULT STDMETHODCALLTYPE request_put_uri(Request* self, LPCWSTR value) {
  self->uri = utf8(value);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(Request* self, LPWSTR* out) {
  return co_string(self->method, out);
}
HRESULT STDMETHODCALLTYPE request_put_method(Request* self, LPCWSTR value) {
  self->method = utf8(value);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_content(Request*, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_put_content(Request*, IStream*) { return S_OK; }
// A request's headers come as the request-headers interface (GetHeader, GetHeaders, Contains,
// SetHeader, RemoveHeader, GetIterator at slots 3 to 8), not the response's. The host reads no
// header: any call on it is recorded as unexpected, with its slot.
HRESULT STDMETHODCALLTYPE request_headers(Request*, Object** out) {
  if (!out) return E_POINTER;
  static Slot* table = make_table(9, {});
  auto* headers = new Object;
  headers->table = table;
  headers->kind = "HttpRequestHeaders";
  headers->iids = {kRequestHeaders};
  *out = headers;
  return S_OK;
}

struct Response : Object {
  IStream* content = nullptr;
  int status = 0;
  std::string reason;
  std::string headers;
};
HRESULT STDMETHODCALLTYPE response_content(Response* self, IStream** out) {
  if (!out) return E_POINTER;
  *out = self->content;
  if (self->content) self->content->AddRef();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_put_content(Response* self, IStream* content) {
  if (content) content->AddRef();
  if (self->content) self->content->Release();
  self->content = content;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_headers(Response*, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE response_status(Response* self, int* out) {
  if (!out) return E_POINTER;
  *out = self->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_put_status(Response* self, int status) {
  self->status = status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE response_reason(Response* self, LPWSTR* out) {
  return co_string(self->reason, out);
}
HRESULT STDMETHODCALLTYPE response_put_reason(Response* self, LPCWSTR reason) {
  self->reason = utf8(reason);
  return S_OK;
}

Response* make_response(IStream* content, int status, const std::string& reason,
                        const std::string& headers) {
  static Slot* table = make_table(10, {{3, slot(&response_content)},
                                       {4, slot(&response_put_content)},
                                       {5, slot(&response_headers)},
                                       {6, slot(&response_status)},
                                       {7, slot(&response_put_status)},
                                       {8, slot(&response_reason)},
                                       {9, slot(&response_put_reason)}});
  auto* response = new Response;
  response->table = table;
  response->kind = "WebResourceResponse";
  response->iids = {kResourceResponse};
  response_put_content(response, content);
  response->status = status;
  response->reason = reason;
  response->headers = headers;
  return response;
}

struct ResourceArgs : Object {
  Request* request = nullptr;
  Response* response = nullptr;
  int context = 1;
  bool deferred = false;
};
HRESULT STDMETHODCALLTYPE resource_request(ResourceArgs* self, Request** out) {
  if (!out) return E_POINTER;
  add_ref(self->request);
  *out = self->request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_response(ResourceArgs* self, Response** out) {
  if (!out) return E_POINTER;
  if (!self->response) self->response = make_response(nullptr, 200, "OK", "");
  add_ref(self->response);
  *out = self->response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(ResourceArgs* self, Response* response) {
  if (response) add_ref(response);
  self->response = response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_deferral(ResourceArgs* self, void** out) {
  self->deferred = true;
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE resource_context(ResourceArgs* self, int* out) {
  if (!out) return E_POINTER;
  *out = self->context;
  return S_OK;
}

std::string read_stream(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    const HRESULT result = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(result)) break;
    bytes.append(buffer, got);
    if (got == 0 || result == S_FALSE) break;
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// The web view.

bool on_ui_thread() { return GetCurrentThreadId() == runtime.ui_thread; }

HRESULT add_handler(const char* name, const GUID& iid, void* handler, std::int64_t* token) {
  if (!handler || !token) return E_POINTER;
  if (refuse(std::string("add_") + name)) return E_FAIL;
  host_add_ref(handler);
  if (runtime.handlers[name]) host_release(runtime.handlers[name]);
  runtime.handlers[name] = handler;
  *token = runtime.next_token++;
  record({{"call", std::string("add_") + name}, {"iid_answered", host_answers(handler, iid)}});
  return S_OK;
}
HRESULT remove_handler(const char* name, std::int64_t) {
  record({{"call", std::string("remove_") + name}});
  return S_OK;
}

void start_page();
void commit(const std::string& uri, int document, bool restored, bool reported = true);

// A navigation that makes a new document commits a little later, from the message loop.
void commit_new_document_later(std::string uri) {
  later(1, [uri = std::move(uri)] { commit(uri, ++runtime.documents_made, false); });
}

HRESULT STDMETHODCALLTYPE webview_settings(Object*, Object** out) {
  if (!out) return E_POINTER;
  record({{"call", "get_Settings"}});
  add_ref(runtime.settings);
  *out = runtime.settings;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_source(Object*, LPWSTR* out) {
  return co_string(runtime.source, out);
}
HRESULT STDMETHODCALLTYPE webview_navigate(Object*, LPCWSTR uri) {
  if (refuse("Navigate")) return E_FAIL;
  runtime.source = utf8(uri);
  // The document that this navigation makes runs the scripts in effect now.
  record({{"call", "Navigate"}, {"uri", runtime.source}, {"scripts", runtime.scripts_in_effect}});
  commit_new_document_later(runtime.source);
  start_page();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_reload(Object* self) {
  if (self != runtime.webview || runtime.exited_controller) {
    record({{"call", "Reload"}, {"dead_web_view", true}});
    return E_FAIL;
  }
  record({{"call", "Reload"}, {"uri", runtime.source}, {"scripts", runtime.scripts_in_effect}});
  commit_new_document_later(runtime.source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_failed(Object*, void* handler, std::int64_t* token) {
  return add_handler("ProcessFailed", kProcessFailedHandler, handler, token);
}
HRESULT STDMETHODCALLTYPE webview_remove_failed(Object*, std::int64_t token) {
  return remove_handler("ProcessFailed", token);
}
HRESULT STDMETHODCALLTYPE webview_add_navigation(Object*, void* handler, std::int64_t* token) {
  return add_handler("NavigationStarting", kNavigationHandler, handler, token);
}
HRESULT STDMETHODCALLTYPE webview_remove_navigation(Object*, std::int64_t token) {
  return remove_handler("NavigationStarting", token);
}
HRESULT STDMETHODCALLTYPE webview_add_content(Object*, void* handler, std::int64_t* token) {
  return add_handler("ContentLoading", kContentLoadingHandler, handler, token);
}
HRESULT STDMETHODCALLTYPE webview_remove_content(Object*, std::int64_t token) {
  return remove_handler("ContentLoading", token);
}
// Like the runtime, an addition takes effect later, from the message loop: a document gets only
// the scripts whose additions took effect before its navigation began. The additions complete
// in the reverse of their order (the last one first), one at a time, so that a host that waits
// for only one of them still navigates too early. Each completion schedules the next, so that a
// loaded machine, which may hold the message loop up past several delays, keeps the order.
// config.fail_script: N makes the N-th addition complete with E_FAIL, and that script never
// takes effect.
std::vector<std::function<void()>> pending_additions;

void complete_latest_addition() {
  if (pending_additions.empty()) return;
  auto complete = std::move(pending_additions.back());
  pending_additions.pop_back();
  complete();
  if (!pending_additions.empty()) later(15, complete_latest_addition);
}

HRESULT STDMETHODCALLTYPE webview_add_script(Object*, LPCWSTR script, void* handler) {
  if (refuse("AddScriptToExecuteOnDocumentCreated")) return E_FAIL;
  const int index = ++runtime.scripts_added;
  const bool answers = handler && host_answers(handler, kScriptAddedHandler);
  record({{"call", "AddScriptToExecuteOnDocumentCreated"},
          {"index", index},
          {"script", utf8(script)},
          {"with_handler", handler != nullptr},
          {"iid_answered", answers}});
  if (handler) host_add_ref(handler);
  // The host makes its additions in one go: the first completion comes once they all wait.
  if (pending_additions.empty()) later(50, complete_latest_addition);
  pending_additions.push_back([handler, index, answers] {
    const bool fails = runtime.config.value("fail_script", 0) == index;
    if (!fails) runtime.scripts_in_effect.push_back(index);
    if (handler) {
      record({{"call", "script-added"}, {"index", index}, {"result", fails ? "E_FAIL" : "S_OK"}});
      if (answers) {
        call_slot<HRESULT>(handler, 3, fails ? E_FAIL : S_OK,
                           fails ? static_cast<const wchar_t*>(nullptr)
                                 : wide("script-" + std::to_string(index)).c_str());
      }
      host_release(handler);
    }
  });
  return S_OK;
}
// A script that the host wraps for one document (if(window["GUARD"](N)){BODY\n}): the document's
// number and the body; none for a script that is not wrapped so.
struct Guarded {
  std::uint64_t number = 0;
  std::string body;
};
std::optional<Guarded> guarded(const std::string& script) {
  const std::string start = "if(window[\"";
  const std::string end = "\n}";
  if (script.rfind(start, 0) != 0 || script.size() < end.size() ||
      script.compare(script.size() - end.size(), end.size(), end) != 0)
    return std::nullopt;
  const auto call = script.find("\"](", start.size());
  if (call == std::string::npos) return std::nullopt;
  const auto digits = call + 3;
  const auto close = script.find(")){", digits);
  if (close == std::string::npos || close == digits) return std::nullopt;
  Guarded found;
  for (std::size_t i = digits; i < close; ++i) {
    if (script[i] < '0' || script[i] > '9') return std::nullopt;
    found.number = found.number * 10 + static_cast<std::uint64_t>(script[i] - '0');
  }
  const auto body = close + 3;
  found.body = script.substr(body, script.size() - end.size() - body);
  return found;
}

HRESULT STDMETHODCALLTYPE webview_execute(Object*, LPCWSTR script, void* handler) {
  const std::string text = utf8(script);
  // The current document's shim runs a wrapped script only when it names that document's number,
  // which the host told it with its token.
  bool ran = true;
  std::string body = text;
  if (const auto wrapped = guarded(text)) {
    const auto shim = runtime.shims.find(runtime.document);
    ran = shim != runtime.shims.end() && shim->second.number != 0 &&
          shim->second.number == wrapped->number;
    body = wrapped->body;
  }
  if (ran) {
    runtime.executed.push_back(body);
    runtime.executed_in.push_back(runtime.document);
  }
  record({{"call", "ExecuteScript"},
          {"script", text},
          {"document", runtime.document},
          {"ran", ran},
          {"ui_thread", on_ui_thread()}});
  if (handler) {
    const bool answers = host_answers(handler, kScriptExecutedHandler);
    host_add_ref(handler);
    later(1, [handler, answers] {
      if (answers) call_slot<HRESULT>(handler, 3, S_OK, L"null");
      host_release(handler);
    });
  }
  return S_OK;
}
void shim_hears(const std::string& text);

// The host's text reaches the current document's shim.
HRESULT STDMETHODCALLTYPE webview_post_string(Object*, LPCWSTR text) {
  if (!text) return E_INVALIDARG;
  record({{"call", "PostWebMessageAsString"},
          {"text", utf8(text)},
          {"document", runtime.document},
          {"ui_thread", on_ui_thread()}});
  shim_hears(utf8(text));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_message(Object*, void* handler, std::int64_t* token) {
  return add_handler("WebMessageReceived", kMessageHandler, handler, token);
}
HRESULT STDMETHODCALLTYPE webview_remove_message(Object*, std::int64_t token) {
  return remove_handler("WebMessageReceived", token);
}
HRESULT STDMETHODCALLTYPE webview_add_resource(Object*, void* handler, std::int64_t* token) {
  return add_handler("WebResourceRequested", kResourceHandler, handler, token);
}
HRESULT STDMETHODCALLTYPE webview_remove_resource(Object*, std::int64_t token) {
  return remove_handler("WebResourceRequested", token);
}
HRESULT STDMETHODCALLTYPE webview_add_filter(Object*, LPCWSTR uri, int context) {
  if (refuse("AddWebResourceRequestedFilter")) return E_FAIL;
  record({{"call", "AddWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", context}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_remove_filter(Object*, LPCWSTR uri, int context) {
  record({{"call", "RemoveWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", context}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_close(Object*, void* handler, std::int64_t* token) {
  return add_handler("WindowCloseRequested", kCloseHandler, handler, token);
}
HRESULT STDMETHODCALLTYPE webview_remove_close(Object*, std::int64_t token) {
  return remove_handler("WindowCloseRequested", token);
}

Object* make_webview() {
  auto* webview = new Object;
  webview->table =
      make_table(61, {{3, slot(&webview_settings)},          {4, slot(&webview_source)},
                      {5, slot(&webview_navigate)},          {7, slot(&webview_add_navigation)},
                      {8, slot(&webview_remove_navigation)}, {9, slot(&webview_add_content)},
                      {10, slot(&webview_remove_content)},   {25, slot(&webview_add_failed)},
                      {26, slot(&webview_remove_failed)},    {27, slot(&webview_add_script)},
                      {29, slot(&webview_execute)},          {31, slot(&webview_reload)},
                      {33, slot(&webview_post_string)},      {34, slot(&webview_add_message)},
                      {35, slot(&webview_remove_message)},   {55, slot(&webview_add_resource)},
                      {56, slot(&webview_remove_resource)},  {57, slot(&webview_add_filter)},
                      {58, slot(&webview_remove_filter)},    {59, slot(&webview_add_close)},
                      {60, slot(&webview_remove_close)}});
  webview->kind = "WebView";
  webview->iids = {kWebView};
  return webview;
}

// ---------------------------------------------------------------------------------------------
// The controller.

RECT bounds{};
BOOL visible = TRUE;

HRESULT STDMETHODCALLTYPE controller_is_visible(Object*, BOOL* out) {
  if (!out) return E_POINTER;
  *out = visible;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_visible(Object*, BOOL value) {
  visible = value;
  record({{"call", "put_IsVisible"}, {"value", value != FALSE}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds(Object*, RECT* out) {
  if (!out) return E_POINTER;
  *out = bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Object*, RECT value) {
  bounds = value;
  record({{"call", "put_Bounds"},
          {"bounds", {value.left, value.top, value.right, value.bottom}},
          {"client", client_rect(runtime.parent)}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(Object*, int reason) {
  record({{"call", "MoveFocus"}, {"reason", reason}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent(Object*, HWND* out) {
  if (!out) return E_POINTER;
  *out = runtime.parent;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_notify_moved(Object*) {
  record({{"call", "NotifyParentWindowPositionChanged"}});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Object* self) {
  const bool exited = self == runtime.exited_controller;
  record({{"call", "Close"}, {"ui_thread", on_ui_thread()}, {"after_exit", exited}});
  // Closing what the runtime already closed ends nothing: the host's next web view follows.
  if (!exited) runtime.closed = true;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_webview(Object*, Object** out) {
  if (!out) return E_POINTER;
  record({{"call", "get_CoreWebView2"}});
  add_ref(runtime.webview);
  *out = runtime.webview;
  return S_OK;
}

Object* make_controller() {
  auto* controller = new Object;
  controller->table = make_table(26, {{3, slot(&controller_is_visible)},
                                      {4, slot(&controller_put_visible)},
                                      {5, slot(&controller_bounds)},
                                      {6, slot(&controller_put_bounds)},
                                      {12, slot(&controller_move_focus)},
                                      {21, slot(&controller_parent)},
                                      {23, slot(&controller_notify_moved)},
                                      {24, slot(&controller_close)},
                                      {25, slot(&controller_webview)}});
  controller->kind = "Controller";
  controller->iids = {kController};
  return controller;
}

// ---------------------------------------------------------------------------------------------
// The environment.

HRESULT STDMETHODCALLTYPE environment_create_controller(Object*, HWND parent, void* handler) {
  if (!handler) return E_POINTER;
  wchar_t title[256] = L"";
  GetWindowTextW(parent, title, 256);
  record({{"call", "CreateCoreWebView2Controller"},
          {"window_title", utf8(title)},
          {"is_window", IsWindow(parent) != FALSE},
          {"visible", IsWindowVisible(parent) != FALSE},
          {"maximized", IsZoomed(parent) != FALSE},
          {"client", client_rect(parent)},
          {"iid_answered", host_answers(handler, kControllerCompleted)}});
  runtime.parent = parent;
  runtime.ui_thread = GetCurrentThreadId();
  host_add_ref(handler);
  later(20, [handler] {
    if (runtime.config.value("fail", "") == "controller") {
      record({{"call", "controller-completed"}, {"result", "E_FAIL"}});
      call_slot<HRESULT>(handler, 3, E_FAIL, static_cast<void*>(nullptr));
    } else {
      runtime.settings = make_settings();
      runtime.webview = make_webview();
      runtime.controller = make_controller();
      runtime.exited_controller = nullptr;
      runtime.closed = false;
      runtime.scripts_added = 0;
      runtime.scripts_in_effect.clear();
      record({{"call", "controller-completed"}, {"result", "S_OK"}});
      call_slot<HRESULT>(handler, 3, S_OK, static_cast<void*>(runtime.controller));
      // The host keeps what it needs with references of its own.
      release(runtime.controller);
    }
    host_release(handler);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_create_response(Object*, IStream* content, int status,
                                                      LPCWSTR reason, LPCWSTR headers,
                                                      Response** out) {
  if (!out) return E_POINTER;
  *out = make_response(content, status, utf8(reason), utf8(headers));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_version(Object*, LPWSTR* out) {
  return co_string("120.0.6099.71", out);
}

Object* make_environment() {
  auto* environment = new Object;
  environment->table = make_table(8, {{3, slot(&environment_create_controller)},
                                      {4, slot(&environment_create_response)},
                                      {5, slot(&environment_version)}});
  environment->kind = "Environment";
  environment->iids = {kEnvironment};
  return environment;
}

// ---------------------------------------------------------------------------------------------
// The scripted page.

void run_step();

void next_step(UINT milliseconds = 30) { later(milliseconds, run_step); }

void start_page() {
  static bool started = false;
  if (started) return;
  started = true;
  next_step(50);
}

// Hands a message to the host's handler, as the runtime reports what a document posted.
json deliver_message(const std::string& source, const json& message) {
  static Slot* table = make_table(
      6, {{3, slot(&message_source)}, {4, slot(&message_json)}, {5, slot(&message_string)}});
  auto* args = new MessageArgs;
  args->table = table;
  args->kind = "WebMessageReceivedEventArgs";
  args->iids = {kMessageArgs};
  args->source = source;
  args->message = message;
  void* handler = runtime.handlers["WebMessageReceived"];
  const std::size_t before = runtime.executed.size();
  if (handler)
    call_slot<HRESULT>(handler, 3, static_cast<void*>(runtime.webview), static_cast<void*>(args));
  release(args);
  return {{"delivered", handler != nullptr}, {"scripts_during", runtime.executed.size() - before}};
}

json step_message(const json& step) {
  json message = step.contains("text") ? step["text"] : step.value("json", json());
  if (message.is_string() && !step.value("bare", false)) {
    auto& shim = runtime.shims[step.value("from", runtime.document)];
    if (shim.token.empty()) {
      // The shim keeps it until its token comes.
      shim.waiting.push_back(message.get<std::string>());
      return {{"delivered", false}, {"waiting", true}};
    }
    message = shim.token + message.get<std::string>();
  }
  json outcome = deliver_message(step.value("source", ""), message);
  if (step.contains("commit")) {
    commit(step.value("commit", ""), ++runtime.documents_made, false, step.value("reported", true));
    outcome["document"] = runtime.document;
  }
  return outcome;
}

json step_request(const json& step) {
  static Slot* request_table = make_table(10, {{3, slot(&request_uri)},
                                               {4, slot(&request_put_uri)},
                                               {5, slot(&request_method)},
                                               {6, slot(&request_put_method)},
                                               {7, slot(&request_content)},
                                               {8, slot(&request_put_content)},
                                               {9, slot(&request_headers)}});
  static Slot* args_table = make_table(8, {{3, slot(&resource_request)},
                                           {4, slot(&resource_response)},
                                           {5, slot(&resource_put_response)},
                                           {6, slot(&resource_deferral)},
                                           {7, slot(&resource_context)}});
  auto* request = new Request;
  request->table = request_table;
  request->kind = "WebResourceRequest";
  request->iids = {kResourceRequest};
  request->uri = step.value("uri", "");
  request->method = step.value("method", "GET");
  auto* args = new ResourceArgs;
  args->table = args_table;
  args->kind = "WebResourceRequestedEventArgs";
  args->iids = {kResourceArgs};
  args->request = request;
  args->context = step.value("context", 1);
  void* handler = runtime.handlers["WebResourceRequested"];
  if (handler)
    call_slot<HRESULT>(handler, 3, static_cast<void*>(runtime.webview), static_cast<void*>(args));
  json outcome = {{"delivered", handler != nullptr},
                  {"deferred", args->deferred},
                  {"answered", args->response != nullptr}};
  if (args->response) {
    const Response& response = *args->response;
    outcome["status"] = response.status;
    outcome["reason"] = response.reason;
    outcome["headers"] = response.headers;
    outcome["has_body"] = response.content != nullptr;
    outcome["body_hex"] = hex(read_stream(response.content));
  }
  return outcome;
}

json step_navigation(const json& step) {
  static Slot* table = make_table(10, {{3, slot(&navigation_uri)},
                                       {4, slot(&navigation_false)},
                                       {5, slot(&navigation_false)},
                                       {6, slot(&navigation_headers)},
                                       {7, slot(&navigation_get_cancel)},
                                       {8, slot(&navigation_put_cancel)},
                                       {9, slot(&navigation_id)}});
  auto* args = new NavigationArgs;
  args->table = table;
  args->kind = "NavigationStartingEventArgs";
  args->iids = {kNavigationArgs};
  args->uri = step.value("uri", "");
  void* handler = runtime.handlers["NavigationStarting"];
  if (handler)
    call_slot<HRESULT>(handler, 3, static_cast<void*>(runtime.webview), static_cast<void*>(args));
  return {{"delivered", handler != nullptr},
          {"cancel", args->cancel != FALSE},
          {"cancel_written", args->cancel_written}};
}

struct ContentArgs : Object {};
HRESULT STDMETHODCALLTYPE content_error_page(ContentArgs*, BOOL* out) {
  if (!out) return E_POINTER;
  *out = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE content_navigation_id(ContentArgs*, UINT64* out) {
  if (!out) return E_POINTER;
  *out = static_cast<UINT64>(runtime.document);
  return S_OK;
}

// Raises ContentLoading for a document that committed (now, or earlier when it was held back).
void content_loading(const std::string& uri, int document, bool restored, bool late) {
  static Slot* table =
      make_table(5, {{3, slot(&content_error_page)}, {4, slot(&content_navigation_id)}});
  auto* args = new ContentArgs;
  args->table = table;
  args->kind = "ContentLoadingEventArgs";
  args->iids = {kContentLoadingArgs};
  void* handler = runtime.handlers["ContentLoading"];
  if (handler)
    call_slot<HRESULT>(handler, 3, static_cast<void*>(runtime.webview), static_cast<void*>(args));
  release(args);
  record({{"call", "content-loading"},
          {"uri", uri},
          {"document", document},
          {"restored", restored},
          {"late", late},
          {"delivered", handler != nullptr}});
}

// A new secret for a shim: 32 lower-case hexadecimal digits, never the same twice in a run.
std::string draw_secret() {
  char text[33];
  const std::uint32_t drawn = ++runtime.secrets_drawn;
  std::snprintf(text, sizeof text, "%08lx%08x%08x%08lx", static_cast<unsigned long>(GetTickCount()),
                drawn, drawn * 2654435761u, static_cast<unsigned long>(GetCurrentProcessId()));
  return text;
}

void shim_asks(int document) {
  const auto shim = runtime.shims.find(document);
  if (shim == runtime.shims.end()) return;
  const json outcome = deliver_message(shim->second.uri, "?" + shim->second.secret);
  record({{"call", "shim-asks"}, {"document", document}, {"outcome", outcome}});
}

// The page-side shim of the document that starts, or comes back from the back/forward cache
// (having dropped its token and number as it went: a new document), draws a secret and asks the
// host for its token with it.
void shim_starts(const std::string& uri, int document, bool restored) {
  auto& shim = runtime.shims[document];
  if (restored) {
    shim.token.clear();
    shim.number = 0;
  }
  shim.uri = uri;
  shim.secret = draw_secret();
  shim_asks(document);
}

// What the host posts reaches the current document's shim: the notice ("?") makes it ask again,
// later, as a posted message is heard; an answer that begins with its secret gives it its token
// and number, and the texts that waited go out.
void shim_hears(const std::string& text) {
  const int document = runtime.document;
  const auto found = runtime.shims.find(document);
  if (found == runtime.shims.end()) return;
  auto& shim = found->second;
  if (text == "?") {
    later(1, [document] {
      if (runtime.document == document) shim_asks(document);
    });
    return;
  }
  if (text.size() <= 64 || text.compare(0, 32, shim.secret) != 0) return;
  shim.token = text.substr(32, 32);
  shim.number = std::stoull(text.substr(64));
  if (shim.waiting.empty()) return;
  later(1, [document] {
    auto& shim = runtime.shims[document];
    auto waiting = std::move(shim.waiting);
    shim.waiting.clear();
    for (const auto& text : waiting) {
      const json outcome = deliver_message(shim.uri, shim.token + text);
      record({{"call", "shim-sends-waiting"}, {"document", document}, {"outcome", outcome}});
    }
  });
}

// A top-level document commits: the web view shows it from now on, and ContentLoading tells the
// host before anything of the document runs, unless it is held back.
void commit(const std::string& uri, int document, bool restored, bool reported) {
  runtime.source = uri;
  runtime.document = document;
  if (restored) {
    for (std::size_t i = 0; i < runtime.history.size(); ++i)
      if (runtime.history[i].first == document) runtime.history_at = i;
  } else {
    if (!runtime.history.empty()) runtime.history.resize(runtime.history_at + 1);
    runtime.history.emplace_back(document, uri);
    runtime.history_at = runtime.history.size() - 1;
  }
  if (reported) {
    content_loading(uri, document, restored, false);
  } else {
    runtime.unreported.emplace_back(document, uri);
    record({{"call", "content-loading-held"}, {"uri", uri}, {"document", document}});
  }
  shim_starts(uri, document, restored);
}

json step_close() {
  static Slot* table = make_table(3, {});
  auto* args = new Object;
  args->table = table;
  args->kind = "WindowCloseRequestedEventArgs";
  void* handler = runtime.handlers["WindowCloseRequested"];
  if (handler)
    call_slot<HRESULT>(handler, 3, static_cast<void*>(runtime.webview), static_cast<void*>(args));
  return {{"delivered", handler != nullptr}};
}

struct FailedArgs : Object {
  int failure = 0;  // the kind of process failure
};
HRESULT STDMETHODCALLTYPE failed_kind(FailedArgs* self, int* out) {
  if (!out) return E_POINTER;
  *out = self->failure;
  return S_OK;
}

json step_process_failed(const json& step) {
  static Slot* table = make_table(4, {{3, slot(&failed_kind)}});
  auto* args = new FailedArgs;
  args->table = table;
  args->kind = "ProcessFailedEventArgs";
  args->iids = {kProcessFailedArgs};
  args->failure = step.value("kind", 1);
  // The browser process takes the web view with it: the runtime closes it before telling.
  if (args->failure == 0) runtime.exited_controller = runtime.controller;
  void* handler = runtime.handlers["ProcessFailed"];
  if (handler)
    call_slot<HRESULT>(handler, 3, static_cast<void*>(runtime.webview), static_cast<void*>(args));
  release(args);
  return {{"delivered", handler != nullptr}};
}

void wait_for_call(std::string call, int count, DWORD deadline) {
  const bool found = call_counts[call] >= count;
  if (found || GetTickCount() > deadline || runtime.closed) {
    record(
        {{"call", "step"}, {"do", "wait-call"}, {"for", call}, {"count", count}, {"found", found}});
    next_step(1);
    return;
  }
  later(20, [call = std::move(call), count, deadline] { wait_for_call(call, count, deadline); });
}

bool executed_contains(const std::string& text) {
  for (const auto& script : runtime.executed) {
    if (script.find(text) != std::string::npos) return true;
  }
  return false;
}

void wait_for(std::string text, DWORD deadline) {
  if (executed_contains(text)) {
    record({{"call", "step"}, {"do", "wait"}, {"for", text}, {"found", true}});
    next_step(1);
    return;
  }
  if (GetTickCount() > deadline || runtime.closed) {
    record({{"call", "step"}, {"do", "wait"}, {"for", text}, {"found", false}});
    next_step(1);
    return;
  }
  later(20, [text = std::move(text), deadline] { wait_for(text, deadline); });
}

// Plays one step that takes effect at once (any but the waits) and records it; answers the entry.
json play(const json& step) {
  const std::string what = step.value("do", "");
  json entry = {{"call", "step"}, {"do", what}};
  if (what == "process-failed") {
    entry["kind"] = step.value("kind", 1);
    entry["outcome"] = step_process_failed(step);
  } else if (what == "message") {
    entry["outcome"] = step_message(step);
  } else if (what == "request") {
    entry["uri"] = step.value("uri", "");
    entry["outcome"] = step_request(step);
  } else if (what == "navigation") {
    entry["outcome"] = step_navigation(step);
  } else if (what == "commit" || what == "restore") {
    entry["outcome"] = step_navigation(step);
    const bool restored = what == "restore";
    if (!entry["outcome"]["cancel"].get<bool>()) {
      commit(step.value("uri", ""), restored ? step.value("document", 1) : ++runtime.documents_made,
             restored, step.value("reported", true));
    }
    entry["document"] = runtime.document;
  } else if (what == "back") {
    if (runtime.history_at == 0) {
      entry["error"] = "no document before the current one";
    } else {
      const auto [document, uri] = runtime.history[runtime.history_at - 1];
      commit(uri, document, true, step.value("reported", true));
      entry["document"] = document;
      entry["uri"] = uri;
    }
  } else if (what == "content-loading") {
    if (runtime.unreported.empty()) {
      entry["error"] = "no ContentLoading held back";
    } else {
      const auto [document, uri] = runtime.unreported.front();
      runtime.unreported.erase(runtime.unreported.begin());
      content_loading(uri, document, false, true);
      entry["document"] = document;
    }
  } else if (what == "resize") {
    ShowWindow(runtime.parent, SW_RESTORE);
    SetWindowPos(runtime.parent, nullptr, 0, 0, step.value("width", 640), step.value("height", 480),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    entry["client"] = client_rect(runtime.parent);
  } else if (what == "move") {
    SetWindowPos(runtime.parent, nullptr, step.value("x", 10), step.value("y", 10), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (what == "send") {
    SendMessageW(runtime.parent, step.value("message", 0u), 0, 0);
  } else if (what == "close") {
    entry["outcome"] = step_close();
  } else if (what == "wm-close") {
    PostMessageW(runtime.parent, WM_CLOSE, 0, 0);
  } else {
    entry["error"] = "unknown step";
  }
  record(entry);
  return entry;
}

void run_step() {
  if (runtime.closed || runtime.next_step >= runtime.steps.size()) return;
  const json step = runtime.steps[runtime.next_step++];
  const std::string what = step.value("do", "");
  if (what == "wait") {
    wait_for(step.value("for", ""), GetTickCount() + step.value("ms", 15000));
    return;
  }
  if (what == "wait-call") {
    wait_for_call(step.value("call", ""), step.value("count", 1),
                  GetTickCount() + step.value("ms", 15000));
    return;
  }
  play(step);
  next_step();
}

void read_page_script() {
  const std::wstring path = library_folder() + L"page.json";
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    record({{"call", "page-script"}, {"error", "no page.json"}});
    return;
  }
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  json page = json::parse(text, nullptr, false);
  if (page.is_discarded() || !page.is_object()) {
    record({{"call", "page-script"}, {"error", "page.json is not a JSON object"}});
    return;
  }
  runtime.config = page.value("config", json::object());
  runtime.steps = page.value("steps", json::array());
}

std::string option_text(void* options, int slot) {
  LPWSTR value = nullptr;
  if (FAILED(call_slot<HRESULT>(options, slot, &value))) return "<failed>";
  std::string text = value ? utf8(value) : "<null>";
  CoTaskMemFree(value);
  return text;
}

}  // namespace

// The runtime's entry. Its first argument is a one-byte bool, as the runtime declares it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool always_true, int runtime_type,
                                                PCWSTR user_data_folder, IUnknown* options,
                                                void* handler) {
  read_page_script();
  wchar_t browser_folder[MAX_PATH * 4];
  const DWORD folder_length =
      GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", browser_folder,
                              static_cast<DWORD>(std::size(browser_folder)));
  json entry = {
      {"call", "CreateEnvironment"},
      {"always_true", always_true},
      {"browser_folder_variable", folder_length > 0 ? json(utf8(browser_folder)) : json()},
      {"runtime_type", runtime_type},
      {"user_data_folder", user_data_folder ? json(utf8(user_data_folder)) : json()}};
  if (options) {
    entry["options_iid_answered"] = host_answers(options, kEnvironmentOptions);
    entry["arguments"] = option_text(options, 3);
    entry["language"] = option_text(options, 5);
    entry["target_version"] = option_text(options, 7);
    BOOL single_sign_on = FALSE;
    call_slot<HRESULT>(static_cast<void*>(options), 9, &single_sign_on);
    entry["single_sign_on"] = single_sign_on != FALSE;
  }
  if (!handler) return E_POINTER;
  entry["iid_answered"] = host_answers(handler, kEnvironmentCompleted);
  record(entry);
  host_add_ref(handler);
  // config.environment_failures: N makes the first N creations fail (each a call of its own).
  static int creations = 0;
  const bool fails = runtime.config.value("fail", "") == "environment" ||
                     ++creations <= runtime.config.value("environment_failures", 0);
  later(20, [handler, fails] {
    if (fails) {
      record({{"call", "environment-completed"}, {"result", "E_FAIL"}});
      call_slot<HRESULT>(handler, 3, E_FAIL, static_cast<void*>(nullptr));
    } else {
      runtime.environment = make_environment();
      record({{"call", "environment-completed"}, {"result", "S_OK"}});
      call_slot<HRESULT>(handler, 3, S_OK, static_cast<void*>(runtime.environment));
    }
    host_release(handler);
  });
  return S_OK;
}

// For a test program that hosts the web view itself and plays the page from its own thread, one
// request at a time instead of page.json's steps. request is a JSON object:
//   {"play": STEP}   plays the step at once (any step but the waits) and answers its log entry
//   {"state": true}  answers {"document": N, "source": URL, "closed": B, "documents_made": N,
//                    "executed": [{"document": N, "script": TEXT}, ...]}
// The answer is written to reply as UTF-8 with a final NUL when it fits in capacity bytes; the
// return value is its length without the NUL (a caller with too small a buffer asks again).
extern "C" __declspec(dllexport) int StandinControl(const char* request, char* reply,
                                                    int capacity) {
  const json asked = json::parse(request ? request : "", nullptr, false);
  json answer;
  if (asked.is_object() && asked.contains("play")) {
    answer = play(asked["play"]);
  } else if (asked.is_object() && asked.value("state", false)) {
    json executed = json::array();
    for (std::size_t i = 0; i < runtime.executed.size(); ++i)
      executed.push_back({{"document", runtime.executed_in[i]}, {"script", runtime.executed[i]}});
    answer = {{"document", runtime.document},
              {"source", runtime.source},
              {"closed", runtime.closed},
              {"documents_made", runtime.documents_made},
              {"executed", std::move(executed)}};
  } else {
    answer = {{"error", "unknown request"}};
  }
  const std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
  if (reply && capacity > 0 && text.size() < static_cast<std::size_t>(capacity)) {
    std::copy(text.begin(), text.end(), reply);
    reply[text.size()] = '\0';
  }
  return static_cast<int>(text.size());
}
