/*
 * Provides what the updater tests run against: a Python HTTPS server in a child process, a bare
 * listening socket and a scripted process runner. The server's constructor works in a fixed order:
 * folder and certificate first, then the child, then a wait until the child prints its port. The
 * other server methods build on the port and paths set there, and what the child saw comes back
 * through its log file. The scripted runner needs no system calls and is built on Windows too.
 */
#include "fixture.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
// POSIX leaves it to the program to declare this. The spawn below passes it on, so the server runs
// with the test's own environment.
extern char** environ;
#endif

namespace quietfile::testing {

// The test server is a Python script with an openssl certificate, tools of the Linux host; the
// Windows build leaves the suites that need it out.
#ifndef _WIN32
HttpsServer::HttpsServer() {
    cert_ = dir_ / "cert.pem";
    key_ = dir_ / "key.pem";
    log_ = dir_ / "requests.log";
    files_ = dir_ / "files";
    fs::create_directories(files_);
    write_text(log_, "");
    // A throw-away certificate for 127.0.0.1, trusted by nobody but the test's own client.
    std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
        " -keyout '" +
        key_.string() + "' -out '" + cert_.string() + "' >/dev/null 2>&1";
    if (run_command(cmd) != 0) throw std::runtime_error("openssl could not make a certificate");

    int out[2];
    // Both ends close by themselves when a program is started, so the child keeps only the copy
    // made for its standard output below.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string script = (source_dir() / "tests" / "updater" / "https_server.py").string();
    std::vector<std::string> args{"python3",     script,  "--cert",      cert_.string(), "--key",
                                  key_.string(), "--log", log_.string(), "--files",      files_.string()};
    // posix_spawnp wants writable pointers with a null at the end. They point into the strings of
    // `args`, which must not change or go away before the call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 1 does not inherit the close-on-exec flag, so it stays open in
    // Python.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    // After this the parent also gives up its own write end. While that was open, a child that
    // exits early would not show as end of input, and the loop below would wait for its full
    // timeout.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("python3 could not be started");
    }
    // The first line of its output is the port.
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    // The port can arrive in several pieces, so reading goes on until the line break. The 15
    // seconds apply to each wait, not to the whole loop.
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 15000) > 0) {
        char buf[64];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, std::size_t(n));
    }
    ::close(out[0]);
    // A timeout or an early exit leaves the line empty, which atoi turns into 0, the same as text
    // that is no number. One test then covers them all.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test server did not start");
}

HttpsServer::~HttpsServer() {
    // The test on pid_ matters because kill with -1, its initial value, would signal every process
    // the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting collects the exit status, so no zombie is left behind and the server is gone
        // before the members are destroyed.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

updater::Settings HttpsServer::settings(const fs::path& temp) const {
    updater::Settings s = updater::default_settings();
    s.feed_url = url("/file/feed.json");
    // This host is not among the allowed ones, so tests can tell a page accepted for the
    // fallback's sake from one on an update host.
    s.page_fallback = "https://ostrel.example/quietfile/windows/";
    s.allowed_hosts = {"127.0.0.1"};
    s.expected_signer_cn = "Ostrel Example Ltd";
    s.signer_certificates = {SIGNER_SHA256};
    s.ca_file = cert_.string();
    s.temp_dir = temp;
    return s;
}

void HttpsServer::put_file(const std::string& name, const std::string& text) const {
    write_text(files_ / name, text);
}

std::vector<std::string> HttpsServer::requests() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The port in the address stays 0, which makes the system pick a free one. getsockname then reads
// back which it was, in network byte order.
Listener::Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
        throw std::runtime_error("listener");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

// A waiting connection makes a listening socket readable, even though nobody accepts it. The wait
// of 200 ms catches a client that is a little late, and is the price of each "no".
bool Listener::contacted() const {
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, 200) > 0;
}

#endif

updater::ProcessRunner FakeRunner::runner() {
    // The function holds a pointer to this object, so the FakeRunner must stay alive and in place
    // while it is in use.
    return [this](const std::vector<std::string>& argv, const updater::Environment& env,
                  std::chrono::seconds timeout) {
        calls.push_back({argv, env, timeout});
        if (answers.empty()) return updater::ProcessResult{};
        // The call has already been recorded, so the first one reads index 0. With two answers,
        // the third call gets min(3, 2) - 1 = 1, the last one again.
        return answers[std::min(calls.size(), answers.size()) - 1];
    };
}

// Makes the result of a process that did start. A default ProcessResult stands for one that did
// not.
updater::ProcessResult ran(int exit_code, std::string out) {
    updater::ProcessResult r;
    r.started = true;
    r.exit_code = exit_code;
    r.out = std::move(out);
    return r;
}

}  // namespace quietfile::testing
