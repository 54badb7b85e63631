#pragma once
// Small COM objects of our own: a reference-counted implementation of one interface, and
// handlers whose Invoke forwards to a function.
#include <objbase.h>

#include <atomic>
#include <functional>
#include <utility>

namespace oriel::win32 {

template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const GUID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  GUID iid_;
  std::atomic<ULONG> references_{1};
};

// A handler of the WebView2 kind: one Invoke with two arguments, forwarded to a function.
template <class Interface, class A, class B>
class Handler final : public ComObject<Interface> {
 public:
  Handler(const GUID& iid, std::function<HRESULT(A, B)> call)
      : ComObject<Interface>(iid), call_(std::move(call)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override { return call_ ? call_(a, b) : S_OK; }

 private:
  std::function<HRESULT(A, B)> call_;
};

// Releases a COM pointer when it goes out of scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopted) : p_(adopted) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  static ComPtr retain(T* p) {
    if (p) p->AddRef();
    return ComPtr(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    *this = ComPtr();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace oriel::win32
