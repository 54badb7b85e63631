#pragma once
// The WebView2 interfaces this backend calls, declared in our own words from the interface
// facts we keep (identifiers, base interfaces and vtable order). Only the slots we call have
// their real parameters; every other slot is a placeholder of the right position, so the
// layouts match the runtime's. All methods return HRESULT and use the COM calling convention.
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace oriel::webview2 {

struct EventToken {
  std::int64_t value;
};

// A vtable slot we never call; it only keeps the following slots where the runtime has them.
#define ORIEL_WV2_UNUSED(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

enum ResourceContext : int { kResourceContextAll = 0 };
enum MoveFocusReason : int { kMoveFocusProgrammatic = 0 };
// Which of the engine's processes failed, and how; the kinds not named here (a subframe's
// process, helper processes, an unresponsive page) leave the documents in place.
enum ProcessFailedKind : int { kBrowserProcessExited = 0, kRenderProcessExited = 1 };

struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct WebResourceResponse;

// The web view's event handlers: each is an interface of its own, with an identifier of its own
// (kIID_…EventHandler), whose one method takes the web view and the event's arguments. They are
// told apart here by the arguments' type.
template <class Args>
struct EventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, Args* args) = 0;
};

// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
struct EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Environment* environment) = 0;
};
inline constexpr GUID kIID_EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};

// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
struct ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Controller* controller) = 0;
};
inline constexpr GUID kIID_ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};

// {2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}
struct EnvironmentOptions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;      // 3
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;      // 4
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;                        // 5
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;                        // 6
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE
  get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE
  put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) = 0;  // 10
};
inline constexpr GUID kIID_EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// {b96d755e-0319-4e92-a296-23436f46a1fc}
struct Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            WebResourceResponse** response) = 0;  // 4
  ORIEL_WV2_UNUSED(5);                                            // get_BrowserVersionString
  ORIEL_WV2_UNUSED(6);                                            // add_NewBrowserVersionAvailable
  ORIEL_WV2_UNUSED(7);  // remove_NewBrowserVersionAvailable
};
inline constexpr GUID kIID_Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};

// {4d00c0d1-9434-4eb6-8078-8697a560334f}
struct Controller : IUnknown {
  ORIEL_WV2_UNUSED(3);                                                // get_IsVisible
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // 4
  ORIEL_WV2_UNUSED(5);                                                // get_Bounds
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;      // 6
  ORIEL_WV2_UNUSED(7);                                                // get_ZoomFactor
  ORIEL_WV2_UNUSED(8);                                                // put_ZoomFactor
  ORIEL_WV2_UNUSED(9);                                                // add_ZoomFactorChanged
  ORIEL_WV2_UNUSED(10);                                               // remove_ZoomFactorChanged
  ORIEL_WV2_UNUSED(11);                                               // SetBoundsAndZoomFactor
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;  // 12
  ORIEL_WV2_UNUSED(13);
  ORIEL_WV2_UNUSED(14);
  ORIEL_WV2_UNUSED(15);
  ORIEL_WV2_UNUSED(16);
  ORIEL_WV2_UNUSED(17);
  ORIEL_WV2_UNUSED(18);
  ORIEL_WV2_UNUSED(19);
  ORIEL_WV2_UNUSED(20);
  ORIEL_WV2_UNUSED(21);                                                       // get_ParentWindow
  ORIEL_WV2_UNUSED(22);                                                       // put_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView** webview) = 0;  // 25
};

// {e562e4f0-d7fa-43ac-8d71-c05150499f00} and its chain up to Settings5.
struct Settings : IUnknown {
  ORIEL_WV2_UNUSED(3);
  ORIEL_WV2_UNUSED(4);
  ORIEL_WV2_UNUSED(5);
  ORIEL_WV2_UNUSED(6);
  ORIEL_WV2_UNUSED(7);
  ORIEL_WV2_UNUSED(8);
  ORIEL_WV2_UNUSED(9);
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;  // 10
  ORIEL_WV2_UNUSED(11);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;  // 12
  ORIEL_WV2_UNUSED(13);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;  // 14
  ORIEL_WV2_UNUSED(15);
  ORIEL_WV2_UNUSED(16);
  ORIEL_WV2_UNUSED(17);
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;  // 18
  ORIEL_WV2_UNUSED(19);
  ORIEL_WV2_UNUSED(20);
};
struct Settings2 : Settings {
  ORIEL_WV2_UNUSED(21);                                                // get_UserAgent
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;  // 22
};
struct Settings3 : Settings2 {
  ORIEL_WV2_UNUSED(23);
  ORIEL_WV2_UNUSED(24);
};
struct Settings4 : Settings3 {
  ORIEL_WV2_UNUSED(25);
  ORIEL_WV2_UNUSED(26);
  ORIEL_WV2_UNUSED(27);
  ORIEL_WV2_UNUSED(28);
};
struct Settings5 : Settings4 {
  ORIEL_WV2_UNUSED(29);  // get_IsPinchZoomEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;  // 30
};
inline constexpr GUID kIID_Settings2 = {
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr GUID kIID_Settings5 = {
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};

struct WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;  // 3
  ORIEL_WV2_UNUSED(4);                                               // get_WebMessageAsJson
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5
};

// {57213f19-00e6-49fa-8e07-898ea01ecbd2}
using WebMessageReceivedEventHandler = EventHandler<WebMessageReceivedEventArgs>;
inline constexpr GUID kIID_WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};

// {5c19e9e0-092f-486b-affa-ca8231913039}
using WindowCloseRequestedEventHandler = EventHandler<IUnknown>;
inline constexpr GUID kIID_WindowCloseRequestedEventHandler = {
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};

struct NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;      // 3
  ORIEL_WV2_UNUSED(4);                                             // get_IsUserInitiated
  ORIEL_WV2_UNUSED(5);                                             // get_IsRedirected
  ORIEL_WV2_UNUSED(6);                                             // get_RequestHeaders
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;   // 8
  ORIEL_WV2_UNUSED(9);                                             // get_NavigationId
};

// Whether the new document is an error page, and its navigation's number; neither is read.
struct ContentLoadingEventArgs : IUnknown {};

// {364471e7-f2be-4910-bdba-d72077d51c4b}: a new top-level document has committed, before any
// script of it runs (not raised for navigations within the same document).
using ContentLoadingEventHandler = EventHandler<ContentLoadingEventArgs>;
inline constexpr GUID kIID_ContentLoadingEventHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};

// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}
using NavigationStartingEventHandler = EventHandler<NavigationStartingEventArgs>;
inline constexpr GUID kIID_NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};

struct WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  ORIEL_WV2_UNUSED(4);
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
  ORIEL_WV2_UNUSED(6);
  ORIEL_WV2_UNUSED(7);  // get_Content
  ORIEL_WV2_UNUSED(8);
  ORIEL_WV2_UNUSED(9);  // get_Headers (the request-headers interface; we read no header)
};

struct WebResourceResponse : IUnknown {};

struct WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(WebResourceRequest** request) = 0;  // 3
  ORIEL_WV2_UNUSED(4);                                                              // get_Response
  virtual HRESULT STDMETHODCALLTYPE put_Response(WebResourceResponse* response) = 0;  // 5
};

// {ab00b74c-15f1-4646-80e8-e76341d25d71}
using WebResourceRequestedEventHandler = EventHandler<WebResourceRequestedEventArgs>;
inline constexpr GUID kIID_WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};

// {8155a9a4-1474-4a86-8cae-151b0fa6b8ca}
struct ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

// {79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}
using ProcessFailedEventHandler = EventHandler<ProcessFailedEventArgs>;
inline constexpr GUID kIID_ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}: the outcome of a start-up script's addition, with the
// identifier the runtime gave it.
struct ScriptAddedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
inline constexpr GUID kIID_ScriptAddedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

// {76eceacb-0462-4d94-ac83-423a6793775e}
struct WebView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings** settings) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;            // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;              // 5
  ORIEL_WV2_UNUSED(6);
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingEventHandler* handler,
                                                           EventToken* token) = 0;  // 7
  ORIEL_WV2_UNUSED(8);  // remove_NavigationStarting
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ContentLoadingEventHandler* handler,
                                                       EventToken* token) = 0;  // 9
  ORIEL_WV2_UNUSED(10);  // remove_ContentLoading
  ORIEL_WV2_UNUSED(11);
  ORIEL_WV2_UNUSED(12);
  ORIEL_WV2_UNUSED(13);
  ORIEL_WV2_UNUSED(14);
  ORIEL_WV2_UNUSED(15);
  ORIEL_WV2_UNUSED(16);
  ORIEL_WV2_UNUSED(17);
  ORIEL_WV2_UNUSED(18);
  ORIEL_WV2_UNUSED(19);
  ORIEL_WV2_UNUSED(20);
  ORIEL_WV2_UNUSED(21);
  ORIEL_WV2_UNUSED(22);
  ORIEL_WV2_UNUSED(23);
  ORIEL_WV2_UNUSED(24);
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedEventHandler* handler,
                                                      EventToken* token) = 0;  // 25
  ORIEL_WV2_UNUSED(26);  // remove_ProcessFailed
  virtual HRESULT STDMETHODCALLTYPE
  AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptAddedHandler* handler) = 0;  // 27
  ORIEL_WV2_UNUSED(28);
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* handler) = 0;  // 29
  ORIEL_WV2_UNUSED(30);
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
  ORIEL_WV2_UNUSED(32);
  // Posts to the current top-level document; discarded when that document goes before it arrives.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;  // 33
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedEventHandler* handler,
                                                           EventToken* token) = 0;  // 34
  ORIEL_WV2_UNUSED(35);
  ORIEL_WV2_UNUSED(36);
  ORIEL_WV2_UNUSED(37);
  ORIEL_WV2_UNUSED(38);
  ORIEL_WV2_UNUSED(39);
  ORIEL_WV2_UNUSED(40);
  ORIEL_WV2_UNUSED(41);
  ORIEL_WV2_UNUSED(42);
  ORIEL_WV2_UNUSED(43);
  ORIEL_WV2_UNUSED(44);
  ORIEL_WV2_UNUSED(45);
  ORIEL_WV2_UNUSED(46);
  ORIEL_WV2_UNUSED(47);
  ORIEL_WV2_UNUSED(48);
  ORIEL_WV2_UNUSED(49);
  ORIEL_WV2_UNUSED(50);
  ORIEL_WV2_UNUSED(51);
  ORIEL_WV2_UNUSED(52);
  ORIEL_WV2_UNUSED(53);
  ORIEL_WV2_UNUSED(54);
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(WebResourceRequestedEventHandler* handler, EventToken* token) = 0;  // 55
  ORIEL_WV2_UNUSED(56);
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, ResourceContext context) = 0;  // 57
  ORIEL_WV2_UNUSED(58);
  virtual HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(WindowCloseRequestedEventHandler* handler, EventToken* token) = 0;  // 59
  ORIEL_WV2_UNUSED(60);
};

#undef ORIEL_WV2_UNUSED

// The client library's environment entry (exported by EmbeddedBrowserWebView.dll). Its first
// argument is a one-byte bool: only the low byte of its register is defined. runtime_type is 0 for
// an installed runtime, 1 for a fixed folder.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(bool always_true, int runtime_type,
                                                           PCWSTR user_data_folder,
                                                           IUnknown* options,
                                                           EnvironmentCompletedHandler* handler);

}  // namespace oriel::webview2
