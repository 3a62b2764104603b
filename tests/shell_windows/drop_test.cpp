// Drops as the web view hands them over: the File objects of the dropped items, each with its
// full path when it comes from the file system.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "app/com_object.h"
#include "app/shell_windows.h"

namespace {

using quietfile::app::ComObject;
using quietfile::app::drop_event;

class FakeFile : public ComObject<ICoreWebView2File> {
  public:
    explicit FakeFile(std::optional<std::wstring> path)
        : ComObject({IID_ICoreWebView2File}), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override {
        if (!path_) return E_FAIL;
        std::size_t n = path_->size() + 1;
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
        std::wmemcpy(*value, path_->c_str(), n);
        return S_OK;
    }

  private:
    std::optional<std::wstring> path_;
};

// Something the page handed over that is no file (the web view passes DOM objects of other kinds).
class FakeOther : public ComObject<IUnknown> {
  public:
    FakeOther() : ComObject({IID_IUnknown}) {}
};

class FakeObjects : public ComObject<ICoreWebView2ObjectCollectionView> {
  public:
    explicit FakeObjects(std::vector<IUnknown*> items)
        : ComObject({IID_ICoreWebView2ObjectCollectionView}), items_(items) {}
    ~FakeObjects() override {
        for (auto* i : items_) i->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
        *value = static_cast<UINT32>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        if (index >= items_.size()) return E_INVALIDARG;
        *value = items_[index];
        (*value)->AddRef();
        return S_OK;
    }

  private:
    std::vector<IUnknown*> items_;
};

std::vector<std::optional<std::string>> paths_of(const quietfile::app::DropEvent& e) {
    std::vector<std::optional<std::string>> out;
    for (auto& f : e.files) out.push_back(f.path);
    return out;
}

TEST(WindowsDrop, FilesKeepTheirFullPathsAndOtherItemsComeWithout) {
    auto* beach = new FakeFile(L"C:\\Users\\ana\\Pictures\\beach day.jpg");
    auto* scan = new FakeFile(L"D:\\\u5199\u771f\\scan.pdf");
    auto* from_web = new FakeFile(L"");         // a picture dragged out of a web page
    auto* broken = new FakeFile(std::nullopt);  // its path could not be read
    beach->AddRef();
    auto* objects = new FakeObjects({beach, new FakeOther(), scan, from_web, broken});

    auto event = drop_event(5, objects);
    EXPECT_EQ(paths_of(event), (std::vector<std::optional<std::string>>{
                                   "C:\\Users\\ana\\Pictures\\beach day.jpg", std::nullopt,
                                   "D:\\\xE5\x86\x99\xE7\x9C\x9F\\scan.pdf", std::nullopt, std::nullopt}));
    EXPECT_EQ(beach->refs(), 2u) << "every reference the shell took is given back";

    // The page's count rules: items without objects count as pathless, objects beyond it are not read.
    EXPECT_EQ(paths_of(drop_event(2, nullptr)),
              (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(drop_event(1, objects).files.size(), 1u);
    EXPECT_TRUE(drop_event(0, objects).files.empty()) << "a drop of text adds nothing";
    objects->Release();
    beach->Release();
}

}  // namespace
