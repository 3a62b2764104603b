// The Linux shell integration against stand-ins for the desktop's D-Bus services.
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/platform.h"
#include "tests/app/fake_shell.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

namespace quietfile::testing {
namespace {

// A private session bus with the fake services on it; skipped where dbus-daemon or the Python
// bindings are missing.
class DesktopServices : public ::testing::Test {
  protected:
    // Takes the color scheme as an argument because the fake services get it on their command
    // line, so it has to be known before they launch. The order is fixed: bus, then environment
    // variable, then services, then the test's own calls.
    void start(int color_scheme) {
        if (run_command(
                "command -v dbus-daemon >/dev/null && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") !=
            0)
            GTEST_SKIP() << "dbus-daemon or python3-dbus is not installed";
        std::string address;
        ASSERT_EQ(run_command("dbus-daemon --session --fork --print-address=1 --print-pid=1", &address), 0);
        auto nl = address.find('\n');
        // The daemon prints its address on the first line and its pid on the second, so
        // "unix:x\n4242\n" gives 4242, as stoi stops at the closing newline. The pid has to be
        // read before the address is cut, since both come out of the same string.
        bus_pid_ = std::stoi(address.substr(nl + 1));
        address = address.substr(0, nl);
        // Set before popen so that the Python child inherits the private bus. The previous value
        // comes back when the fixture is destroyed.
        bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", address);
        log_ = tmp_ / "calls.log";
        std::string cmd = "/usr/bin/python3 " + (source_dir() / "tests/app/fake_desktop.py").string() + " " +
                          log_.string() + " " + std::to_string(color_scheme);
        service_ = ::popen(cmd.c_str(), "r");
        ASSERT_NE(service_, nullptr);
        char line[32] = {};
        // Blocks until the services report in, so that no test calls them too early. fgets keeps
        // the newline, hence "ready\n" below.
        ASSERT_NE(std::fgets(line, sizeof line, service_), nullptr);
        ASSERT_EQ(std::string(line), "ready\n");
    }
    void TearDown() override {
        // The bus has to go first: pclose waits for the child to exit, and the child exits because
        // its bus is gone. The check on the pid matters too, as kill with -1 would signal all the
        // processes this user may signal.
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);  // the service ends with its bus
        if (service_) ::pclose(service_);
    }
    // Rereads the whole log up to 100 times, 30 ms apart, so it waits about three seconds for
    // at_least entries and then returns what there is. The result may be shorter or longer than
    // asked, which is why callers check its size.
    std::vector<nlohmann::json> calls(std::size_t at_least = 0) {
        std::vector<nlohmann::json> out;
        for (int i = 0; i < 100; ++i) {
            out.clear();
            std::ifstream in(log_);
            for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
            if (out.size() >= at_least) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return out;
    }

    TempDir tmp_;
    fs::path log_;

  private:
    std::optional<ScopedEnv> bus_env_;
    int bus_pid_ = -1;
    FILE* service_ = nullptr;
};

TEST_F(DesktopServices, DarkWhenThePortalSaysSo) {
    start(1);
    // The toolkit says light here, so a dark answer can come only from the portal.
    app::set_toolkit_dark(false);
    EXPECT_TRUE(app::_system_is_dark());
    auto c = calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["args"], nlohmann::json({"org.freedesktop.appearance", "color-scheme"}));
}

TEST_F(DesktopServices, LightOrNoPreferenceAtThePortal) {
    start(2);
    app::set_toolkit_dark(true);
    EXPECT_FALSE(app::_system_is_dark());  // the desktop's light setting wins over the theme
}

TEST_F(DesktopServices, NoPreferenceFallsBackToTheToolkitTheme) {
    start(0);
    app::set_toolkit_dark(true);
    EXPECT_TRUE(app::_system_is_dark());
    app::set_toolkit_dark(false);
    EXPECT_FALSE(app::_system_is_dark());
}

TEST_F(DesktopServices, RevealShowsTheFileInTheFileManager) {
    start(0);
    fs::path file = tmp_ / "a b#c.jpg";
    write_text(file, "");
    // Nothing to show is done; a file manager that answered is done.
    EXPECT_TRUE(app::reveal((tmp_ / "missing.jpg").string()));
    EXPECT_TRUE(app::reveal(""));
    EXPECT_TRUE(app::reveal(file.string()));
    auto c = calls(1);
    // Three reveals leave one entry: the missing file and the empty path report success without
    // calling the file manager.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["call"], "ShowItems");
    EXPECT_EQ(c[0]["args"][0], nlohmann::json({"file://" + tmp_.path().string() + "/a%20b%23c.jpg"}));
}

TEST_F(DesktopServices, NotifyPostsADesktopNotification) {
    start(0);
    app::notify("Done", "Quietfile cleaned 3 files");
    auto c = calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["args"], nlohmann::json({"Quietfile", "Done", "Quietfile cleaned 3 files"}));
}

}  // namespace
}  // namespace quietfile::testing
