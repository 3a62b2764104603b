// The COM objects the window makes itself: each answers for the interfaces it was made with,
// through any of them, and goes when the last reference it handed out is given back.
#include <gtest/gtest.h>

#include <windows.h>

#include <iterator>

#include "WebView2.h"
#include "app/com_object.h"

namespace {

using quietfile::app::ComObject;

// An object of two interfaces, as the web view's environment options are.
class FileList final : public ComObject<ICoreWebView2File, ICoreWebView2ObjectCollectionView> {
  public:
    explicit FileList(bool& gone)
        : ComObject({IID_ICoreWebView2File, IID_ICoreWebView2ObjectCollectionView}), gone_(gone) {}
    ~FileList() override { gone_ = true; }
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
        *value = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32, IUnknown**) override { return E_INVALIDARG; }

  private:
    bool& gone_;
};

TEST(WindowsComObject, AnswersForEachInterfaceThroughAnyAndCountsItsReferences) {
    bool gone = false;
    auto* object = new FileList(gone);
    ICoreWebView2File* file = object;
    ICoreWebView2ObjectCollectionView* list = object;
    ASSERT_NE(static_cast<void*>(file), static_cast<void*>(list));

    struct Case {
        const char* name;
        IUnknown* asked;
        const IID& iid;
        void* want;
    };
    // IUnknown is always the first interface's, whichever one is asked.
    const Case cases[] = {
        {"file as file", file, IID_ICoreWebView2File, file},
        {"file as list", file, IID_ICoreWebView2ObjectCollectionView, list},
        {"list as file", list, IID_ICoreWebView2File, file},
        {"list as list", list, IID_ICoreWebView2ObjectCollectionView, list},
        {"file as IUnknown", file, IID_IUnknown, file},
        {"list as IUnknown", list, IID_IUnknown, file},
    };
    for (const Case& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(c.asked->QueryInterface(c.iid, &out), S_OK) << c.name;
        EXPECT_EQ(out, c.want) << c.name;
    }
    EXPECT_EQ(object->refs(), 1u + std::size(cases)) << "each interface handed out holds a reference";

    void* other = &gone;
    EXPECT_EQ(list->QueryInterface(IID_ICoreWebView2, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(file->QueryInterface(IID_ICoreWebView2File, nullptr), E_POINTER);
    EXPECT_EQ(object->refs(), 1u + std::size(cases)) << "a refused query takes no reference";

    // Given back through either interface; the last one deletes it.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        (i % 2 ? file : static_cast<IUnknown*>(list))->Release();
    EXPECT_FALSE(gone);
    EXPECT_EQ(object->refs(), 1u);
    EXPECT_EQ(list->Release(), 0u);
    EXPECT_TRUE(gone);
}

}  // namespace
