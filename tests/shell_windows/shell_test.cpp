// The Windows window around its web view, which cannot run here: the executable's resources,
// the failures when the WebView2 loader or runtime is missing, and files on the clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/shell_windows.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

using quietfile::engine::path_from_utf8;
using quietfile::engine::utf8_of;
using quietfile::testing::quietfile_binary;
using quietfile::testing::read_bytes;
using quietfile::testing::read_text;
using quietfile::testing::run_program;
using quietfile::testing::RunOptions;
using quietfile::testing::set_env;
using quietfile::testing::source_dir;
using quietfile::testing::TempDir;

std::string version() {
    std::string v = read_text(source_dir() / "VERSION");
    // A blank file gives npos, and npos + 1 wraps to 0, so everything is erased. For "1.2\r\n" the
    // last kept index is 2 and the cut starts at 3.
    v.erase(v.find_last_not_of(" \t\r\n") + 1);
    return v;
}

// Maps an executable as data, so none of its code runs and no dependent DLL is loaded. The
// destructor ends the mapping, so anything still needed afterwards has to be copied out first.
struct Module {
    HMODULE h = nullptr;
    explicit Module(const fs::path& p)
        : h(LoadLibraryExW(p.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Module() {
        if (h) FreeLibrary(h);
    }
    // Returns a copy that outlives the mapping. The length comes from SizeofResource because
    // binary resources contain NUL bytes. A missing resource gives an empty string, so callers
    // check size or content before indexing.
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC r = FindResourceW(h, name, type);
        HGLOBAL g = r ? LoadResource(h, r) : nullptr;
        const char* data = g ? static_cast<const char*>(LockResource(g)) : nullptr;
        return data ? std::string(data, SizeofResource(h, r)) : std::string();
    }
};

TEST(WindowsExecutable, IsWindowedAndCarriesIconVersionAndManifest) {
    fs::path exe = quietfile_binary();
    std::vector<std::uint8_t> bytes = read_bytes(exe);
    // The size checks come before each memcpy because both headers are read at offsets the file
    // itself supplies. Copying into locals also avoids reading a structure through a misaligned
    // pointer.
    ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    ASSERT_LT(std::size_t(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), bytes.size());
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
        << "a double-click flashes no console";

    Module m(exe);
    ASSERT_TRUE(m.h);
    // The icon group lists the three pictures of app/data/icons, largest first (256 is written as 0).
    std::string group = m.resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(1));
    // A group is a 6-byte header followed by 14-byte entries, so three pictures need 6 + 42 = 48
    // bytes. Byte 4 is the low byte of the count, and the width opens each entry: 6, 6 + 14 = 20
    // and 20 + 14 = 34. This must stay an ASSERT, since the indexing below relies on it.
    ASSERT_GE(group.size(), 6u + 3 * 14u);
    EXPECT_EQ(group[4], 3);
    EXPECT_EQ(std::vector<int>({std::uint8_t(group[6]), std::uint8_t(group[20]), std::uint8_t(group[34])}),
              std::vector<int>({0, 128, 48}));
    EXPECT_TRUE(LoadImageW(m.h, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0)) << "the icon's pictures decode";

    // The needles are matched as plain text, so a manifest with the same meaning but another
    // attribute order or spacing fails here.
    std::string manifest = m.resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    for (const char* needle :
         {">UTF-8</activeCodePage>", ">true</longPathAware>", ">PerMonitorV2</dpiAwareness>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\""})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;

    // The size is asked for first because the caller supplies the buffer. VerQueryValueW then
    // returns pointers into that buffer, so info has to stay alive and unresized while text is in
    // use.
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    auto text = [&](const wchar_t* key) {
        wchar_t* value = nullptr;
        UINT len = 0;
        // String tables are keyed by language and code page in hex, so only strings stored under
        // this pair are found. A missing key comes back as an empty string and fails the
        // comparison rather than crashing.
        std::wstring q = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        if (!VerQueryValueW(info.data(), q.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
            return std::string();
        return utf8_of(fs::path(std::wstring(value)));
    };
    EXPECT_EQ(text(L"ProductVersion"), version());
    EXPECT_EQ(text(L"ProductName"), "Quietfile");
    EXPECT_EQ(text(L"OriginalFilename"), "quietfile.exe");

    // The icon file the window loads by name ships beside the program.
    fs::path ico = exe.parent_path() / "Quietfile.ico";
    EXPECT_TRUE(LoadImageW(nullptr, ico.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE)) << utf8_of(ico);
}

// What a start of the window prints in test mode (where a message box would wait for a click).
struct Start {
    int status;
    std::string out;
};
// Gives the program an empty profile folder of its own, so settings or a running instance of the
// user's can't affect the result. The variables are set in this process and inherited, so they
// must be set before run_program. The folder lives until the program has exited.
Start start_window(const fs::path& exe) {
    TempDir profile;
    set_env("LOCALAPPDATA", utf8_of(profile.path()).c_str());
    set_env("QUIETFILE_TEST_MODE", "1");
    RunOptions opts;
    // The message is looked for in one string, whichever of the two streams the program writes it
    // to.
    opts.merge_stderr = true;
    Start s;
    s.status = run_program({utf8_of(exe)}, &s.out, opts);
    return s;
}

TEST(WindowsWindow, WithoutTheRuntimeSaysWhereToGetItAndExitsOne) {
    // The window opens (its failure has a message of its own); the loader beside the program
    // finds no WebView2 Runtime here.
    Start s = start_window(quietfile_binary());
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(
        s.out.find("Quietfile needs the Microsoft Edge WebView2 Runtime to show its window. Get it free from "
                   "https://developer.microsoft.com/microsoft-edge/webview2/ and start Quietfile again."),
        std::string::npos)
        << s.out;
}

TEST(WindowsWindow, WithoutTheLoaderSaysSoAndExitsOne) {
    TempDir dir;
    // Only the executable is copied into the empty folder, so the loader DLL that normally sits
    // beside it is absent.
    fs::copy_file(quietfile_binary(), dir / "quietfile.exe");
    Start s = start_window(dir / "quietfile.exe");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.out.find("WebView2Loader.dll is missing"), std::string::npos) << s.out;
    // The two failures need different remedies, so the advice about the runtime must not appear
    // here. The file name "WebView2Loader.dll" does not itself contain "WebView2 Runtime", so the
    // searches can't confuse them.
    EXPECT_EQ(s.out.find("WebView2 Runtime"), std::string::npos) << s.out;
}

// Puts the files on the clipboard as File Explorer's copy does: CF_HDROP with wide names.
bool put_files_on_clipboard(const std::vector<std::wstring>& names) {
    // Starts at 1 for the extra NUL that ends the list; each name then adds its own. For "ab" and
    // "c" that is 1 + 3 + 2 = 6 characters. The loop below never writes the last one:
    // GMEM_ZEROINIT supplies it.
    std::size_t chars = 1;
    for (auto& n : names) chars += n.size() + 1;
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    if (!mem) return false;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(mem));
    // pFiles is a byte offset from the start of the structure, so it must name the same place as
    // drop + 1, where the names are written.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(drop + 1);
    for (auto& n : names) {
        std::wmemcpy(out, n.c_str(), n.size() + 1);
        out += n.size() + 1;
    }
    GlobalUnlock(mem);
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    // Once SetClipboardData succeeds the system owns the memory, so it is not freed here. The
    // block has to be unlocked before it is handed over.
    bool ok = SetClipboardData(CF_HDROP, mem) != nullptr;
    CloseClipboard();
    return ok;
}

bool put_text_on_clipboard(const std::wstring& text) {
    // The extra character is the terminating NUL, which marks the end of CF_UNICODETEXT data.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::wmemcpy(static_cast<wchar_t*>(GlobalLock(mem)), text.c_str(), text.size() + 1);
    GlobalUnlock(mem);
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    CloseClipboard();
    return ok;
}

TEST(WindowsWindow, ClipboardFilesComeBackThroughTheShell) {
    quietfile::app::API api;
    quietfile::app::WebViewShell shell(api, {}, {});
    // One name has a space and the other has characters outside ASCII, so the expected values
    // below cover the conversion from UTF-16 to UTF-8: U+5199 becomes E5 86 99.
    std::vector<std::wstring> names = {L"C:\\photos\\beach day.jpg", L"D:\\\u5199\u771f\\scan (1).pdf"};
    ASSERT_TRUE(put_files_on_clipboard(names));
    EXPECT_EQ(shell.clipboard_files(),
              std::vector<std::string>(
                  {"C:\\photos\\beach day.jpg", "D:\\\xE5\x86\x99\xE7\x9C\x9F\\scan (1).pdf"}));
    // Text that merely looks like a path must not count as a file. The helper empties the
    // clipboard first, so the earlier file list can't answer the second query.
    ASSERT_TRUE(put_text_on_clipboard(L"C:\\not\\a\\file.jpg"));
    EXPECT_TRUE(shell.clipboard_files().empty());
}

}  // namespace
