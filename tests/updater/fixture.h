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

// The SHA-256 fingerprint of the signing certificate the tests' installers are signed with, as
// the signature script prints it, and another certificate's.
inline constexpr const char* SIGNER_SHA256 =
    "6b1f0c3d9e8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c";
inline constexpr const char* OTHER_SHA256 =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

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
