// Test doubles for the updater: a real HTTPS server on 127.0.0.1 with a certificate made for the
// test, a bare listening socket that tells whether anyone connected, and a scripted process runner.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <string>
#include <vector>

#include "tests/support/support.h"
#include "updater/updater.h"

namespace quietfile::testing {

#ifndef _WIN32
// tests/updater/https_server.py, started for one test and stopped with it.
class HttpsServer {
  public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // Settings that trust only this server's certificate and allow only 127.0.0.1, with staging
    // folders made under `temp`.
    updater::Settings settings(const fs::path& temp) const;
    // Puts a file that the server answers under /file/<name>.
    void put_file(const std::string& name, const std::string& text) const;
    // The request paths the server has seen, in order.
    std::vector<std::string> requests() const;
    const fs::path& ca_file() const { return cert_; }

  private:
    TempDir dir_;
    fs::path cert_, key_, log_, files_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A TCP socket listening on 127.0.0.1 that never answers.
class Listener {
  public:
    Listener();
    ~Listener();
    int port() const { return port_; }
    // True when a client has connected (or tried to).
    bool contacted() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};
#endif

// A process runner that answers from a script and remembers how it was called.
struct FakeRunner {
    struct Call {
        std::vector<std::string> argv;
        updater::Environment env;
        std::chrono::seconds timeout;
    };
    std::vector<updater::ProcessResult> answers;  // one per call, the last repeated
    std::vector<Call> calls;
    updater::ProcessRunner runner();
};

updater::ProcessResult ran(int exit_code, std::string out);

}  // namespace quietfile::testing
