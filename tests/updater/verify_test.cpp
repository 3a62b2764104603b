/*
 * Checks how the updater reads PowerShell's answers about an installer: the signer's name in a
 * certificate subject, the verdict on a signature and the product version. A FakeRunner supplies
 * the answers, so no PowerShell runs. To be accepted, an answer must pass in turn as a finished
 * process, a valid status, the expected name and a pinned fingerprint, and the tables break one of
 * these at a time or more. One test looks the other way, at the command and environment that are
 * sent out.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "fixture.h"

namespace quietfile::updater {
namespace {

using testing::FakeRunner;
using testing::ran;

const char* SIGNER = "Ostrel Example Ltd";
// The messages tell three outcomes apart: the check gave no usable answer, the signature is not
// good, or it is good but belongs to someone else.
const char* NOT_CHECKED = "The update's signature could not be checked.";
const char* NOT_SIGNED = "The update was not correctly signed, so it was not installed.";
const char* SOMEONE_ELSE = "The update was signed by someone unexpected, so it was not installed.";
const std::vector<std::string> PINS = {testing::SIGNER_SHA256};

TEST(SignerCommonName, OnlyTheCnAttributeCounts) {
    struct Case {
        const char* subject;
        const char* name;
    };
    // Attributes are split at commas outside quotes, and each is cut at its first "=". "OU=x
    // CN=Ostrel Example Ltd" is thus one OU attribute, and in "SERIALNUMBER=CN=..." the name is
    // SERIALNUMBER. Inside quotes a doubled quote stands for a single one. Spaces around the name
    // and the value are dropped.
    const Case cases[] = {
        {"CN=Ostrel Example Ltd, O=Ostrel Example Ltd, L=Leeds, C=GB", "Ostrel Example Ltd"},
        {"O=Ostrel Example Ltd, CN=Ostrel Example Ltd", "Ostrel Example Ltd"},
        {"CN=\"Ostrel Example Ltd\", O=X", "Ostrel Example Ltd"},
        {"CN = Ostrel Example Ltd ,O=X", "Ostrel Example Ltd"},
        {"CN=\"Ostrel, Example \"\"Ltd\"\"\", O=X", "Ostrel, Example \"Ltd\""},
        {"CN=, O=Ostrel Example Ltd", ""},
        {"CN=", ""},
        {"O=Ostrel Example Ltd", ""},
        {"", ""},
        // A "CN=" inside another attribute's value is not the certificate's common name.
        {"OU=\"CN=Ostrel Example Ltd\", CN=Mallory", "Mallory"},
        {"OU=x CN=Ostrel Example Ltd, CN=Mallory", "Mallory"},
        {"SERIALNUMBER=CN=Ostrel Example Ltd", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(signer_common_name(c.subject), c.name) << c.subject;
}

TEST(VerifySignature, AnswersOfPowerShell) {
    // The leading line break ends the subject line, so that the fingerprint becomes the third line
    // of the answer.
    const std::string pin = std::string("\n") + testing::SIGNER_SHA256 + "\n";
    updater::ProcessResult not_started;
    // The text is one that would be accepted, so only the timeout flag set below can cause the
    // refusal.
    updater::ProcessResult timed_out = ran(0, "Valid\nCN=Ostrel Example Ltd" + pin);
    timed_out.timed_out = true;
    std::string colons;
    // Takes the 64 digits two at a time and puts a colon before each pair but the first: "6b",
    // then ":1f", and so on, which gives 32 pairs and 31 colons.
    for (std::size_t i = 0; i < 64; i += 2)
        colons += (i ? ":" : "") + std::string(testing::SIGNER_SHA256 + i, 2);
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // have.
    for (auto& ch : colons) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        const char* what;
        updater::ProcessResult answer;
        const char* refusal;  // "" when accepted
    };
    // White space and blank lines around the values do not matter, nor does the form of the
    // fingerprint, but the status and the name must match letter for letter. An exit code other
    // than 0 refuses even a perfect text. A valid status without a certificate counts as an
    // unexpected signer, not as a missing signature.
    const Case cases[] = {
        {"valid, expected signer",
         ran(0, "Valid\r\nCN=Ostrel Example Ltd, O=Ostrel Example Ltd, C=GB\r" + pin), ""},
        {"blank lines around", ran(0, "\r\n  Valid  \r\n\r\n CN=Ostrel Example Ltd \r\n" + pin), ""},
        {"fingerprint with colons in capitals", ran(0, "Valid\nCN=Ostrel Example Ltd\n" + colons + "\n"), ""},
        {"not started", not_started, NOT_CHECKED},
        {"timed out", timed_out, NOT_CHECKED},
        {"failed", ran(1, "Valid\nCN=Ostrel Example Ltd" + pin), NOT_CHECKED},
        {"said nothing", ran(0, " \r\n\r\n"), NOT_CHECKED},
        {"unsigned", ran(0, "NotSigned\n\n"), NOT_SIGNED},
        {"tampered", ran(0, "HashMismatch\nCN=Ostrel Example Ltd" + pin), NOT_SIGNED},
        {"status in another case", ran(0, "valid\nCN=Ostrel Example Ltd" + pin), NOT_SIGNED},
        {"valid without a certificate", ran(0, "Valid\n\n"), SOMEONE_ELSE},
        {"someone else", ran(0, "Valid\nCN=Mallory, O=Ostrel Example Ltd" + pin), SOMEONE_ELSE},
        {"letter case differs", ran(0, "Valid\nCN=ostrel example ltd" + pin), SOMEONE_ELSE},
        {"name inside another attribute", ran(0, "Valid\nOU=\"CN=Ostrel Example Ltd\", CN=Mallory" + pin),
         SOMEONE_ELSE},
        // Any valid certificate can carry our name; only our certificate carries our fingerprint.
        {"right name, another certificate",
         ran(0, "Valid\nCN=Ostrel Example Ltd\n" + std::string(testing::OTHER_SHA256) + "\n"), SOMEONE_ELSE},
        {"right name, no fingerprint", ran(0, "Valid\nCN=Ostrel Example Ltd\n"), SOMEONE_ELSE},
        {"right name, a cut fingerprint",
         ran(0, "Valid\nCN=Ostrel Example Ltd\n" + std::string(testing::SIGNER_SHA256).substr(0, 40) + "\n"),
         SOMEONE_ELSE},
    };
    for (const auto& c : cases) {
        FakeRunner fake;
        fake.answers = {c.answer};
        std::string refusal;
        try {
            std::string subject = verify_signature("Setup.exe", SIGNER, PINS, fake.runner());
            // Reached only when nothing was thrown, so the returned subject is checked for the
            // accepted cases alone.
            EXPECT_NE(subject.find("CN=Ostrel Example Ltd"), std::string::npos) << c.what;
        } catch (const UpdateError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.what;
    }
}

TEST(VerifySignature, PinnedCertificatesAreAListThatCanRollOver) {
    const std::string answer = "Valid\nCN=Ostrel Example Ltd\n" + std::string(testing::SIGNER_SHA256) + "\n";
    struct Case {
        const char* what;
        std::vector<std::string> pins;
        bool accepted;
    };
    // One matching entry is enough, wherever it stands in the list. That lets a new certificate be
    // added before the old one is dropped. An empty list accepts nobody; it does not switch the
    // check off.
    const Case cases[] = {
        {"the next certificate added beside ours", {testing::OTHER_SHA256, testing::SIGNER_SHA256}, true},
        {"ours retired", {testing::OTHER_SHA256}, false},
        {"no certificate configured", {}, false},
    };
    for (const auto& c : cases) {
        FakeRunner fake;
        fake.answers = {ran(0, answer)};
        bool accepted = true;
        try {
            verify_signature("Setup.exe", SIGNER, c.pins, fake.runner());
        } catch (const UpdateError& e) {
            accepted = false;
            EXPECT_EQ(std::string(e.what()), SOMEONE_ELSE) << c.what;
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
    }
}

// The path travels in the environment only, so a name full of script characters stays a name.
TEST(VerifySignature, PathReachesPowerShellOnlyThroughTheEnvironment) {
    testing::TempDir t;
    // Quotes, the semicolon, "$(" and the backtick all have a meaning in PowerShell, so pasted
    // into the script this name would change it.
    fs::path odd = t / "a'b\"; $(Remove-Item x) `c.exe";
    FakeRunner fake;
    fake.answers = {ran(0, "Valid\nCN=Ostrel Example Ltd\n" + std::string(testing::SIGNER_SHA256) + "\n"),
                    ran(1, "  1.2.0\r\n")};
    verify_signature(odd, SIGNER, PINS, fake.runner());
    EXPECT_EQ(file_product_version(odd, fake.runner()), "1.2.0");  // the exit code is not consulted

    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].timeout, std::chrono::seconds(120));
    EXPECT_EQ(fake.calls[1].timeout, std::chrono::seconds(60));
    for (const auto& call : fake.calls) {
        // Stops the test when the count is wrong, because the lines below index the arguments
        // directly.
        ASSERT_EQ(call.argv.size(), 5u);
        EXPECT_EQ(call.argv[0], "powershell.exe");
        EXPECT_EQ(call.argv[1], "-NoProfile");
        EXPECT_EQ(call.argv[2], "-NonInteractive");
        EXPECT_EQ(call.argv[3], "-Command");
        EXPECT_EQ(call.argv[4].find("a'b"), std::string::npos);
        EXPECT_NE(call.argv[4].find("-LiteralPath $env:ORVO_UPD_PATH"), std::string::npos);
        // The script has to begin with this setting, which makes PowerShell end at the first error
        // instead of carrying on with the next command.
        EXPECT_EQ(call.argv[4].rfind("$ErrorActionPreference = 'Stop'", 0), 0u);
        ASSERT_EQ(call.env.size(), 1u);
        EXPECT_EQ(call.env[0].first, "ORVO_UPD_PATH");
        EXPECT_EQ(call.env[0].second, odd.string());
    }
    EXPECT_NE(fake.calls[0].argv[4].find("Get-AuthenticodeSignature"), std::string::npos);
    EXPECT_NE(fake.calls[1].argv[4].find("VersionInfo.ProductVersion"), std::string::npos);

    // A relative path is made absolute for the scripts.
    FakeRunner rel;
    rel.answers = {ran(0, "1.0")};
    file_product_version("Setup.exe", rel.runner());
    ASSERT_EQ(rel.calls.size(), 1u);
    EXPECT_TRUE(fs::path(rel.calls[0].env[0].second).is_absolute());
}

TEST(FileProductVersion, EmptyWhenPowerShellDoesNotAnswer) {
    // The output holds a proper version, but after a timeout it is not used.
    updater::ProcessResult timed_out = ran(0, "1.2.0");
    timed_out.timed_out = true;
    for (const auto& answer : {updater::ProcessResult{}, timed_out, ran(0, " \r\n")}) {
        FakeRunner fake;
        fake.answers = {answer};
        EXPECT_EQ(file_product_version("Setup.exe", fake.runner()), "");
    }
    // The real runner of a Linux build starts nothing.
    EXPECT_EQ(file_product_version("Setup.exe", default_process_runner()), "");
    // The same silence is treated differently here: a signature that could not be checked is a
    // refusal, while an unread version is just empty text, which stage_update then refuses as an
    // incomplete update.
    EXPECT_THROW(verify_signature("Setup.exe", SIGNER, PINS, default_process_runner()), UpdateError);
}

}  // namespace
}  // namespace quietfile::updater
