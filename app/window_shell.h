// The seam between the bridge and the window: the GTK/WebKit window implements it, tests use a
// fake that records pushes and answers dialogs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quietfile::app {

// One item of a drop on the page: its full local path, or none for an item that does not come
// from the file system (a picture dragged out of a web page).
struct DroppedItem {
    std::optional<std::string> path;
};

struct DropEvent {
    std::vector<DroppedItem> files;
};

class WindowShell {
  public:
    virtual ~WindowShell() = default;

    // Runs script in the page; callable from any thread, never blocks on the page.
    virtual void evaluate_script(const std::string& script) = 0;

    // Modal dialogs. Called from worker threads; the shell opens them on its UI thread and waits.
    // Absent means cancelled (or the dialog failed).
    virtual std::optional<std::vector<std::string>> open_files_dialog() = 0;
    virtual std::optional<std::string> folder_dialog() = 0;

    // Full paths of the files on the system clipboard, in their order; empty when there are none.
    virtual std::vector<std::string> clipboard_files() = 0;

    // Routes drops on the page to `handler` (replacing an earlier one); false when that failed.
    virtual bool attach_drop_handler(std::function<void(const DropEvent&)> handler) = 0;

    // The native window, once it exists (null before).
    virtual void* native_handle() = 0;
    // Makes the native frame light or dark; true when the frame took the appearance.
    virtual bool apply_native_chrome(void* handle, bool dark) = 0;

    // Closes the window as the user's close would, once the bridge has let it; callable from any
    // thread and more than once. A shell without it keeps its window.
    virtual void close_window() {}
};

}  // namespace quietfile::app
