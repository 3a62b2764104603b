// Vetting a downloaded installer with PowerShell: its Authenticode signature, its signer and its
// product version. The installer's path reaches the scripts only through an environment variable,
// so no file name can be read as script.
#include "updater/updater.h"

#include <algorithm>

#include "i18n/i18n.h"

namespace quietfile::updater {

using i18n::tr;

namespace {

constexpr auto SIGNATURE_TIMEOUT = std::chrono::seconds(120);
constexpr auto VERSION_TIMEOUT = std::chrono::seconds(60);

// Prints the status, then for a signed file the signer certificate's subject and its SHA-256
// fingerprint (over the certificate's DER bytes, as openssl's -fingerprint -sha256 gives it).
constexpr const char* SIGNATURE_SCRIPT =
    "$ErrorActionPreference = 'Stop'; "
    "$s = Get-AuthenticodeSignature -LiteralPath $env:ORVO_UPD_PATH; "
    "Write-Output ([string]$s.Status); "
    "if ($s.SignerCertificate) { "
    "Write-Output $s.SignerCertificate.Subject; "
    "$h = [System.Security.Cryptography.SHA256]::Create().ComputeHash($s.SignerCertificate.RawData); "
    "Write-Output (($h | ForEach-Object { $_.ToString('x2') }) -join '') "
    "} else { Write-Output '' }";

constexpr const char* VERSION_SCRIPT =
    "$ErrorActionPreference = 'Stop'; "
    "Write-Output (Get-Item -LiteralPath $env:ORVO_UPD_PATH).VersionInfo.ProductVersion";

std::string_view trim(std::string_view s, std::string_view chars = " \t\r\n\v\f") {
    auto b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

ProcessResult run_script(const fs::path& path, const char* script, std::chrono::seconds timeout,
                         const ProcessRunner& run) {
    std::error_code ec;
    auto absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    Environment env{{std::string(PATH_VARIABLE), absolute.string()}};
    std::vector<std::string> argv{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command", script};
    try {
        return run ? run(argv, env, timeout) : ProcessResult{};
    } catch (...) {
        return ProcessResult{};
    }
}

}  // namespace

std::string signer_common_name(std::string_view subject) {
    // A subject is a list of attribute=value pairs separated by commas (or "+" inside one RDN);
    // a value may be quoted and then holds commas and doubled quotes. Only an attribute named CN
    // counts, so a "CN=" inside another attribute's value cannot pose as the signer.
    std::size_t i = 0;
    while (i < subject.size()) {
        std::size_t start = i;
        bool quoted = false;
        for (; i < subject.size(); ++i) {
            char c = subject[i];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ',' || c == '+'))
                break;
        }
        std::string_view part = subject.substr(start, i - start);
        ++i;
        auto eq = part.find('=');
        if (eq == std::string_view::npos || trim(part.substr(0, eq)) != "CN") continue;
        std::string_view value = trim(part.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string out;
            value = value.substr(1, value.size() - 2);
            for (std::size_t k = 0; k < value.size(); ++k) {
                out += value[k];
                if (value[k] == '"' && k + 1 < value.size() && value[k + 1] == '"') ++k;
            }
            return std::string(trim(out));
        }
        return std::string(trim(value, "\""));
    }
    return {};
}

std::string fingerprint_key(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            out += c;
        else if (c != ':' && c != ' ')
            return {};  // not a fingerprint: matches none
    }
    return out;
}

std::string verify_signature(const fs::path& path, const std::string& expected_signer_cn,
                             const std::vector<std::string>& certificates, const ProcessRunner& run) {
    ProcessResult r = run_script(path, SIGNATURE_SCRIPT, SIGNATURE_TIMEOUT, run);
    if (!r.started || r.timed_out) throw UpdateError(tr("The update's signature could not be checked."));
    std::vector<std::string> lines;
    std::string_view rest = r.out;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto line = trim(rest.substr(0, nl));
        if (!line.empty()) lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (r.exit_code != 0 || lines.empty())
        throw UpdateError(tr("The update's signature could not be checked."));
    const std::string& status = lines[0];
    std::string subject = lines.size() > 1 ? lines[1] : std::string();
    if (status != "Valid")
        throw UpdateError(tr("The update was not correctly signed, so it was not installed."));
    if (signer_common_name(subject) != expected_signer_cn || expected_signer_cn.empty())
        throw UpdateError(tr("The update was signed by someone unexpected, so it was not installed."));
    // SHA-256 is 64 hex digits; anything else (an empty line, a cut answer) matches no pin.
    std::string fingerprint = lines.size() > 2 ? fingerprint_key(lines[2]) : std::string();
    bool pinned = fingerprint.size() == 64 &&
                  std::any_of(certificates.begin(), certificates.end(),
                              [&](const std::string& pin) { return fingerprint_key(pin) == fingerprint; });
    if (!pinned)
        throw UpdateError(tr("The update was signed by someone unexpected, so it was not installed."));
    return subject;
}

std::string file_product_version(const fs::path& path, const ProcessRunner& run) {
    ProcessResult r = run_script(path, VERSION_SCRIPT, VERSION_TIMEOUT, run);
    if (!r.started || r.timed_out) return {};
    return std::string(trim(r.out));
}

}  // namespace quietfile::updater
