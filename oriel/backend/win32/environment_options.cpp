// The environment options object that our loader hands to the runtime.
#include <cwchar>
#include <optional>
#include <string>

#include "com.hpp"
#include "webview2_abi.hpp"
#include "webview2_loader.hpp"

namespace oriel::win32 {
namespace {

// A string never set (or set to null) comes out as null, as from the runtime's own options object.
HRESULT copy_out(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!text) return S_OK;
  const std::wstring& value = *text;
  // The text and its terminator, in bytes: "de" takes 3 characters of 2 bytes, 6 in all. COM's
  // allocator is used because the receiver frees the string with CoTaskMemFree.
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, value.c_str(), value.size() + 1);
  return S_OK;
}

// Keeps the options as members and hands out each string as a fresh copy, so a caller may free
// what it gets without touching the object. The string properties share copy_out and its null
// rule; the sign-on flag is passed by value.
class EnvironmentOptionsObject final : public ComObject<webview2::EnvironmentOptions> {
 public:
  // Only the language and the browser arguments are chosen at construction; the other two
  // properties start from their member defaults.
  EnvironmentOptionsObject(std::optional<std::wstring> language,
                           std::optional<std::wstring> arguments)
      : ComObject(webview2::kIID_EnvironmentOptions),
        language_(std::move(language)),
        arguments_(std::move(arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Copies the caller's text, which need not outlive the call. Null clears the option, while an
    // empty string stays set and comes back as an empty string, not as null.
    arguments_ = value ? std::optional<std::wstring>(value) : std::nullopt;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? std::optional<std::wstring>(value) : std::nullopt;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    // Null removes even the default version, and the getter then gives null.
    target_version_ = value ? std::optional<std::wstring>(value) : std::nullopt;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }

 private:
  std::optional<std::wstring> language_;
  std::optional<std::wstring> arguments_;
  // The oldest runtime the loader accepts; the runtime checks its own version against it.
  std::optional<std::wstring> target_version_ = L"86.0.616.0";
  // Unlike the strings, the flag has no unset state: it reads FALSE until it is put.
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

IUnknown* make_environment_options(std::optional<std::wstring> language,
                                   std::optional<std::wstring> arguments) {
  return new EnvironmentOptionsObject(std::move(language), std::move(arguments));
}

}  // namespace oriel::win32
