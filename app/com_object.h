// The IUnknown part of the COM objects the window makes itself (the web view's handlers and
// options) and of the tests' stand-ins for the web view's own: counted references, and the
// interfaces the object answers to. Windows only.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <array>
#include <atomic>
#include <cstddef>

namespace quietfile::app {

// An object implementing the interfaces I..., each answered under its IID in `iids` (in the same
// order); IUnknown is the first interface's. It starts with one reference, its maker's, and
// deletes itself when the last one goes.
template <class... I>
class ComObject : public I... {
  public:
    explicit ComObject(const std::array<IID, sizeof...(I)>& iids) : iids_(iids) {}
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = IsEqualIID(riid, IID_IUnknown) ? first() : nullptr;
        std::size_t k = 0;
        auto match = [&](void* as) {
            if (!*out && IsEqualIID(riid, iids_[k])) *out = as;
            ++k;
        };
        (match(static_cast<I*>(this)), ...);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // The references held now, for tests that check each one taken is given back.
    ULONG refs() const { return refs_; }

  private:
    template <class First, class...>
    struct Head {
        using type = First;
    };
    void* first() { return static_cast<typename Head<I...>::type*>(this); }

    std::atomic<ULONG> refs_{1};
    std::array<IID, sizeof...(I)> iids_;
};

}  // namespace quietfile::app
