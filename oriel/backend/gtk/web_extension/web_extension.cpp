// The web-process half of the GTK backend, loaded by WebKit into every web process of the
// shell's web contexts.
//
// It gives each document the message handler through which the page-side message shim posts its
// texts, window.webkit.messageHandlers.<name>.postMessage, as a native function of its own (the
// engine's script message handlers do not tell which document posted). The function reports,
// next to the text, the address that its own document was made with, recorded here when the
// engine gave that document its window object. The frame's address at posting time is no
// witness: while a document runs its pagehide and unload handlers, its frame already names the
// document that replaces it. So the bridge classifies every message by the document that really
// sent it: neither the frame's address, nor the top-level address, nor anything inside the text
// can stand in for it.
//
// It also evaluates the shell's scripts in a given frame, and answers calls there by calling the
// page's callback itself, so that an answer reaches the very document that asked, subframes
// included. A call answered that way needs no script: compiling a fresh one for every answer
// would cost the engine more than the whole rest of the round trip, the more so since the
// callbacks come and go as properties of the global object.
#include <JavaScriptCore/JSContextRef.h>
#include <JavaScriptCore/JSObjectRef.h>
#include <JavaScriptCore/JSStringRef.h>
#include <JavaScriptCore/JSValueRef.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "../ipc_names.hpp"
#include "oriel/port/document_ledger.hpp"
#include "oriel/port/limits.hpp"
#include "oriel/port/protocol.hpp"

namespace {

std::string g_handler_name;     // the message handler's name under window.webkit.messageHandlers
std::string g_internal_scheme;  // the internal origin's scheme

// Whether a new document of a subframe has only frames of its own origin above it. A frame of
// another origin denies the look at its origin (it throws), and none of the new document's own
// scripts has run yet to answer in its place.
constexpr char kFramedByItsOwnOrigin[] = R"js((() => {
  try {
    for (let w = window; w !== w.top;) { w = w.parent; if (w.origin !== self.origin) return false; }
    return true;
  } catch (e) { return false; }
})())js";

bool framed_by_its_own_origin(JSCContext* context) {
  JSCValue* result = jsc_context_evaluate(context, kFramedByItsOwnOrigin, -1);
  const bool same = result && jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);
  return same;
}

bool is_internal(const std::string& address) {
  const char* scheme = g_uri_peek_scheme(address.c_str());  // lower case, or null
  return scheme && !g_internal_scheme.empty() && g_internal_scheme == scheme;
}

// An address's origin as the engine reads it: scheme, host and port, the internal scheme's too
// (the engine gives a document of a registered scheme with a host an origin of its own); empty
// for an address without a host (about:blank, data:), whose origin matches none.
std::string origin_of(std::string_view address) {
  const std::string text(address);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
  if (!uri) return {};
  std::string origin;
  const char* host = g_uri_get_host(uri);
  if (host && *host) {
    gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    gchar* lower_host = g_ascii_strdown(host, -1);
    origin = std::string(scheme) + "://" + lower_host;
    if (g_uri_get_port(uri) != -1) origin += ":" + std::to_string(g_uri_get_port(uri));
    g_free(lower_host);
    g_free(scheme);
  }
  g_uri_unref(uri);
  return origin;
}

bool same_origin(const std::string& a, const std::string& b) {
  const std::string origin = origin_of(a);
  return !origin.empty() && origin == origin_of(b);
}

// A frame this process has given a window object, and the page it belongs to. Which document it
// holds, with the address and origin that document was made with, is the page's ledger's.
struct KnownFrame {
  GWeakRef frame;
  GWeakRef page;
  guint64 page_id = 0;
  bool top_level = false;
  // The global object of the document the ledger names, held so that it cannot be reused for
  // another: while the frame still answers with it, the frame holds that document. A frame can
  // move on without a window object of its own (a document that runs no script), and only this
  // comparison shows it.
  JSGlobalContextRef global = nullptr;
};

// The frame's name in its page's ledger, where the top-level frame is 0.
oriel::DocumentLedger::Frame ledger_frame(guint64 id, const KnownFrame& known) {
  return known.top_level ? 0 : id;
}

// Each page's ledger of its frames' documents, by the engine's page id.
oriel::DocumentLedger& ledger_of(guint64 page_id) {
  static std::unordered_map<guint64, oriel::DocumentLedger> all;
  return all.try_emplace(page_id, &origin_of).first->second;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// The raw global context of the frame's current document in the page's own world.
JSGlobalContextRef current_global(WebKitFrame* frame) {
  return webkit_frame_get_javascript_context_for_script_world(frame,
                                                              webkit_script_world_get_default());
}

void hold_global(KnownFrame& known, JSGlobalContextRef global) {
  if (global) JSGlobalContextRetain(global);
  if (known.global) JSGlobalContextRelease(known.global);
  known.global = global;
}
G_GNUC_END_IGNORE_DEPRECATIONS

// Whether the frame still holds the document that this process last saw begin in it, as the
// engine tells. Whether the ledger still holds one there is its own to say: where it holds none,
// whatever is meant for the frame is dropped.
bool holds_known_document(const KnownFrame& known, WebKitFrame* frame) {
  return known.global && current_global(frame) == known.global;
}

// Every such frame, by the engine's frame id.
std::unordered_map<guint64, KnownFrame*>& frames() {
  static std::unordered_map<guint64, KnownFrame*> all;
  return all;
}

// The engine lets go of a frame when it leaves its page. The shell hears of a subframe that goes
// while its page stays: what its document registered must not outlive it.
void forget_frame(gpointer data, GObject* /*finalized*/) {
  const auto id = static_cast<guint64>(reinterpret_cast<std::uintptr_t>(data));
  auto& all = frames();
  const auto it = all.find(id);
  if (it == all.end()) return;
  KnownFrame* known = it->second;
  all.erase(it);
  ledger_of(known->page_id).remove_frame(ledger_frame(id, *known));
  if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&known->page))) {
    if (!known->top_level) {
      webkit_web_page_send_message_to_view(
          page, webkit_user_message_new(oriel::gtk_ipc::kFrameGone, g_variant_new("(t)", id)),
          nullptr, nullptr, nullptr);
    }
    g_object_unref(page);
  }
  g_weak_ref_clear(&known->frame);
  g_weak_ref_clear(&known->page);
  hold_global(*known, nullptr);
  delete known;
}

// Names a document for the shell: drawn at random, so that documents of different web processes
// never share a name, and never 0, which names no document in particular.
guint64 new_document_id() {
  guint64 id = 0;
  while (id == 0) id = (static_cast<guint64>(g_random_int()) << 32) | g_random_int();
  return id;
}

// Notes the frame and the new document in it, made with the given address.
void remember_frame(WebKitWebPage* page, WebKitFrame* frame, guint64 document,
                    const std::string& address, JSGlobalContextRef global) {
  const guint64 id = webkit_frame_get_id(frame);
  auto& all = frames();
  KnownFrame* known = nullptr;
  if (const auto it = all.find(id); it != all.end()) {
    known = it->second;
  } else {
    known = new KnownFrame;
    g_weak_ref_init(&known->frame, frame);
    g_weak_ref_init(&known->page, page);
    known->page_id = webkit_web_page_get_id(page);
    known->top_level = webkit_frame_is_main_frame(frame);
    all.emplace(id, known);
    g_object_weak_ref(G_OBJECT(frame), forget_frame,
                      reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
  }
  ledger_of(known->page_id).commit(ledger_frame(id, *known), address, document);
  hold_global(*known, global);
}

WebKitFrame* find_frame(guint64 id) {  // transfer full, or nullptr
  auto& all = frames();
  auto it = all.find(id);
  if (it == all.end()) return nullptr;
  return static_cast<WebKitFrame*>(g_weak_ref_get(&it->second->frame));
}

// The frame that a message from the shell names: 0 names the page's top-level frame.
WebKitFrame* target_frame(WebKitWebPage* page, guint64 id) {  // transfer full, or nullptr
  if (id != 0) return find_frame(id);
  const guint64 page_id = webkit_web_page_get_id(page);
  for (const auto& [frame_id, known] : frames()) {
    if (known->top_level && known->page_id == page_id) return find_frame(frame_id);
  }
  return nullptr;
}

// What one document's function knows about where it lives. The global is only ever compared,
// never used: a function keeps its own global object alive, so while the function can be called
// its global cannot be reused by another document.
struct Binding {
  GWeakRef page;
  GWeakRef frame;
  JSGlobalContextRef global = nullptr;
  guint64 document = 0;
  std::string address;  // the address the document was made with
};

void free_binding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_weak_ref_clear(&binding->page);
  g_weak_ref_clear(&binding->frame);
  delete binding;
}

// A property name for the engine's object interface, made once and kept for the process's life.
JSStringRef property_name(const char* name) { return JSStringCreateWithUTF8CString(name); }

// A string value's text in UTF-8; empty for anything else.
std::string utf8_of(JSContextRef context, JSValueRef value) {
  if (!value || !JSValueIsString(context, value)) return {};
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  if (!string) return {};
  // Three bytes for each unit at most: a buffer of that size is never filled first, since a
  // page can make its address megabytes long.
  const std::size_t size = JSStringGetMaximumUTF8CStringSize(string);
  const std::unique_ptr<char[]> buffer(new char[size]);
  const std::size_t written = JSStringGetUTF8CString(string, buffer.get(), size);
  JSStringRelease(string);
  return std::string(buffer.get(), written > 0 ? written - 1 : 0);  // without the ending zero
}

// The address of the document whose global context this is, as its location tells it (which no
// page can redefine); empty when it cannot be read. Not the frame's address: that names a
// navigation as soon as it starts, and one that turns into a download never replaces the document
// at all. Read through the engine's own object interface, which makes no wrapper of any value.
std::string location_of(JSGlobalContextRef context) {
  static const JSStringRef kLocation = property_name("location");
  static const JSStringRef kHref = property_name("href");
  JSValueRef thrown = nullptr;
  const JSValueRef location =
      JSObjectGetProperty(context, JSContextGetGlobalObject(context), kLocation, &thrown);
  if (thrown || !JSValueIsObject(context, location)) return {};
  const JSValueRef href =
      JSObjectGetProperty(context, JSValueToObject(context, location, nullptr), kHref, &thrown);
  return thrown ? std::string() : utf8_of(context, href);
}

// The native function: postMessage(text). A value that is not a string is ignored.
void post_from_page(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (args->len < 1) return;
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  if (!jsc_value_is_string(value)) return;

  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  // The frame has moved on to another document since this function was made (a function kept by
  // a script of the old document): its current address says nothing about this caller.
  if (page && frame && current_global(frame) == binding->global) {
    gchar* text = jsc_value_to_string(value);
    const std::size_t size = text ? std::strlen(text) : 0;
    if (size > oriel::limits::kMaxMessageBytes) {
      // Refused here, before it costs the shell anything: the caller learns of it at once.
      JSCContext* context = jsc_value_get_context(value);
      jsc_context_throw_with_name(context, "RangeError",
                                  ("the " + oriel::limits::oversized_message(size)).c_str());
    } else {
      // The document's own address. Within its origin the document's address may have moved on
      // (history.pushState, a fragment), and the page hears its current one; another origin's
      // address never stands for this document. However long the page makes it, it costs one
      // bound.
      const std::string current = location_of(binding->global);
      // The same address needs no look at its origin (most messages come from a document that
      // has not moved).
      const bool moved_within = !current.empty() && (current == binding->address ||
                                                     same_origin(binding->address, current));
      const std::string address =
          oriel::limits::bounded_address(moved_within ? current : binding->address);
      GVariant* params = g_variant_new("(ttbss)", webkit_frame_get_id(frame), binding->document,
                                       static_cast<gboolean>(webkit_frame_is_main_frame(frame)),
                                       address.c_str(), text ? text : "");
      webkit_web_page_send_message_to_view(
          page, webkit_user_message_new(oriel::gtk_ipc::kPostedMessage, params), nullptr, nullptr,
          nullptr);
    }
    g_free(text);
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

// A frozen object holding one enumerable, read-only member.
JSCValue* frozen_holder(JSCContext* context, const char* name, JSCValue* value) {
  JSCValue* holder = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(holder, name, JSC_VALUE_PROPERTY_ENUMERABLE, value);
  JSCValue* object = jsc_context_get_value(context, "Object");
  if (JSCValue* frozen =
          jsc_value_object_invoke_method(object, "freeze", JSC_TYPE_VALUE, holder, G_TYPE_NONE)) {
    g_object_unref(frozen);
  }
  g_object_unref(object);
  return holder;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (world != webkit_script_world_get_default()) return;
  // A new window object: a new document in the frame, committed with the frame's address now.
  const guint64 document = new_document_id();
  const gchar* uri = webkit_frame_get_uri(frame);
  const std::string address = uri ? uri : "";
  remember_frame(page, frame, document, address, current_global(frame));

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  // A document of the internal origin speaks to the shell only as the top-level page or inside
  // frames of its own origin: framed by a page of another origin, it would take the person's clicks
  // there to the bridge as the internal origin's own. It gets no message handler, so nothing it
  // does reaches the shell.
  if (!webkit_frame_is_main_frame(frame) && is_internal(address) &&
      !framed_by_its_own_origin(context)) {
    g_object_unref(context);
    return;
  }
  JSCValue* global = jsc_context_get_global_object(context);
  // This takes the place of the engine's own window.webkit namespace, which serves only script
  // message handlers registered with the engine, and the shell registers none.
  {
    auto* binding = new Binding;
    g_weak_ref_init(&binding->page, page);
    g_weak_ref_init(&binding->frame, frame);
    binding->global = current_global(frame);
    binding->document = document;
    binding->address = address;
    JSCValue* post = jsc_value_new_function_variadic(
        context, "postMessage", G_CALLBACK(post_from_page), binding, free_binding, G_TYPE_NONE);
    JSCValue* handler = frozen_holder(context, "postMessage", post);
    JSCValue* handlers = frozen_holder(context, g_handler_name.c_str(), handler);
    JSCValue* webkit = frozen_holder(context, "messageHandlers", handlers);
    // Not writable, not configurable: a page can neither replace nor remove it.
    jsc_value_object_define_property_data(global, "webkit", static_cast<JSCValuePropertyFlags>(0),
                                          webkit);
    g_object_unref(webkit);
    g_object_unref(handlers);
    g_object_unref(handler);
    g_object_unref(post);
  }
  if (JSCException* failed = jsc_context_get_exception(context)) {
    g_warning("oriel: the message handler could not be defined: %s",
              jsc_exception_get_message(failed));
    jsc_context_clear_exception(context);
  }
  g_object_unref(global);
  g_object_unref(context);
}

void evaluate(JSCContext* context, const char* script) {
  if (JSCValue* result = jsc_context_evaluate(context, script, -1)) g_object_unref(result);
}

// Runs a script in the document whose global context this is; an exception ends it silently.
void evaluate(JSGlobalContextRef context, const char* script) {
  JSStringRef source = JSStringCreateWithUTF8CString(script);
  JSEvaluateScript(context, source, nullptr, nullptr, 1, nullptr);
  JSStringRelease(source);
}

// The member of the global object with the given name, or nullptr when reading it threw.
JSValueRef global_member(JSGlobalContextRef context, JSStringRef name) {
  JSValueRef thrown = nullptr;
  const JSValueRef value =
      JSObjectGetProperty(context, JSContextGetGlobalObject(context), name, &thrown);
  return thrown ? nullptr : value;
}

// What the shell's answer script does, without the script: if the global object has a function
// named by the callback prefix and the number, call it as a method of the global object with the
// value; otherwise run the warning script. An exception ends the answer where the script would have
// ended. Every step goes through the engine's own object interface on the document's global
// context: an answer makes no wrapper object of any value, and the value is parsed once, from the
// JSON text the shell always writes here.
void call_back(JSGlobalContextRef context, guint32 callback, const char* json,
               const char* missing) {
  std::string text(oriel::protocol::kCallbackPrefix);
  text += std::to_string(callback);
  JSStringRef name = JSStringCreateWithUTF8CString(text.c_str());
  const JSValueRef found = global_member(context, name);
  if (!found) {
    // A getter of the page's threw.
  } else if (JSValueIsObject(context, found) &&
             JSObjectIsFunction(context, JSValueToObject(context, found, nullptr))) {
    JSStringRef literal = JSStringCreateWithUTF8CString(json);
    const JSValueRef value = JSValueMakeFromJSONString(context, literal);
    JSStringRelease(literal);
    // The script reads the member again to call it, and so does this.
    const JSValueRef function = value ? global_member(context, name) : nullptr;
    if (function && JSValueIsObject(context, function)) {
      JSObjectRef callable = JSValueToObject(context, function, nullptr);
      if (JSObjectIsFunction(context, callable)) {
        JSObjectCallAsFunction(context, callable, JSContextGetGlobalObject(context), 1, &value,
                               nullptr);
      }
    }
  } else {
    evaluate(context, missing);
  }
  JSStringRelease(name);
}

// Where a message for one document of a frame goes now: the ledger decides, once the frame is
// seen to hold the document that the ledger last heard of (else it goes nowhere).
oriel::DocumentLedger::Delivery delivery_to(WebKitFrame* frame, guint64 document) {
  const guint64 id = webkit_frame_get_id(frame);
  const auto known = frames().find(id);
  if (known == frames().end() || !holds_known_document(*known->second, frame))
    return oriel::DocumentLedger::Delivery::Drop;
  return ledger_of(known->second->page_id).deliver_to(ledger_frame(id, *known->second), document);
}

// The documents of the page's frames that have given way to another without this process
// hearing of it (the new one runs no script, so it has no window object of its own): each as
// "(tt)", frame id and document. They are forgotten here as they are reported.
GVariant* ended_documents(WebKitWebPage* page) {
  GVariantBuilder ended;
  g_variant_builder_init(&ended, G_VARIANT_TYPE("a(tt)"));
  const guint64 page_id = webkit_web_page_get_id(page);
  oriel::DocumentLedger& ledger = ledger_of(page_id);
  for (const auto& [id, known] : frames()) {
    if (known->page_id != page_id) continue;
    const auto* document = ledger.current(ledger_frame(id, *known));
    if (!document) continue;
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&known->frame));
    if (!frame) continue;
    if (current_global(frame) != known->global) {
      g_variant_builder_add(&ended, "(tt)", ledger_frame(id, *known), document->number);
      ledger.end(ledger_frame(id, *known));
      hold_global(*known, nullptr);
    }
    g_object_unref(frame);
  }
  return g_variant_new("(a(tt))", &ended);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const gchar* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, oriel::gtk_ipc::kAnswer) == 0) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ttuss)"))) return TRUE;
    guint64 frame_id = 0;
    guint64 document = 0;
    guint32 callback = 0;
    const gchar* json = nullptr;
    const gchar* missing = nullptr;
    g_variant_get(params, "(ttu&s&s)", &frame_id, &document, &callback, &json, &missing);
    if (WebKitFrame* frame = target_frame(page, frame_id)) {
      // The answer goes only to the document that asked (0: the frame names no document in
      // particular). A later document of the same origin (the page reloaded) hears only that
      // the callback is gone; any other hears nothing.
      using Delivery = oriel::DocumentLedger::Delivery;
      const Delivery delivery = document == 0 ? Delivery::ToDocument : delivery_to(frame, document);
      if (delivery != Delivery::Drop) {
        JSGlobalContextRef context = current_global(frame);
        if (!context) {
          // The frame holds no document with script.
        } else if (delivery == Delivery::ToDocument) {
          call_back(context, callback, json, missing);
        } else {
          evaluate(context, missing);
        }
      }
      g_object_unref(frame);
    }
    return TRUE;
  }
  if (g_strcmp0(name, oriel::gtk_ipc::kEndedDocuments) == 0) {
    webkit_user_message_send_reply(
        message, webkit_user_message_new(oriel::gtk_ipc::kEndedDocuments, ended_documents(page)));
    return TRUE;
  }
  if (g_strcmp0(name, oriel::gtk_ipc::kEvaluateInFrame) != 0) return FALSE;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tts)"))) return TRUE;
  guint64 frame_id = 0;
  guint64 document = 0;
  const gchar* script = nullptr;
  g_variant_get(params, "(tt&s)", &frame_id, &document, &script);
  if (WebKitFrame* frame = target_frame(page, frame_id)) {
    // A script for a document that the frame no longer holds is not for the one it holds now.
    if (document != 0 &&
        delivery_to(frame, document) != oriel::DocumentLedger::Delivery::ToDocument) {
      g_object_unref(frame);
      return TRUE;
    }
    JSCContext* context = webkit_frame_get_js_context(frame);
    evaluate(context, script);
    jsc_context_clear_exception(context);
    g_object_unref(context);
    g_object_unref(frame);
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
  const gchar* name = nullptr;
  const gchar* scheme = nullptr;
  g_variant_get(data, "(&s&s)", &name, &scheme);
  if (!name || !*name) return;
  g_handler_name = name;
  gchar* lower = g_ascii_strdown(scheme, -1);
  g_internal_scheme = lower;
  g_free(lower);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
