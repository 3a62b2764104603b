// What the text output does with characters a terminal would act on.
#include <gtest/gtest.h>

#include "cli/terminal_text.h"

using quietfile::cli::terminal_text;

TEST(TerminalText, ControlsAreWrittenOutAndTextIsKept) {
    struct Case {
        const char* name;
        // Some literals are split because a hex escape takes in every hex digit after it: "\x9b"
        // followed directly by "31" would be one escape.
        std::string in;
        std::string out;
    } cases[] = {
        {"clear screen, title, bell", "\x1b[2J\x1b]0;owned\x07!", "\\x1b[2J\\x1b]0;owned\\x07!"},
        {"carriage return hides what precedes it", "Jane\rMallory", "Jane\\x0dMallory"},
        {"line feed, tab, backspace, DEL", "a\nb\tc\bd\x7f", "a\\x0ab\\x09c\\x08d\\x7f"},
        {"NUL inside the value", std::string("a\0b", 3), "a\\x00b"},
        {"C1 CSI as UTF-8",
         "x\xc2\x9b"
         "31mred",
         "x\\u009b31mred"},
        {"C1 NEL and ST", "\xc2\x85\xc2\x9c", "\\u0085\\u009c"},
        {"raw 8-bit CSI, not UTF-8",
         "x\x9b"
         "2J",
         "x\\x9b2J"},
        {"truncated sequence at the end", "caf\xc3", "caf\\xc3"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"right-to-left override in a name", "photo\xe2\x80\xaegpj.exe", "photo\\u202egpj.exe"},
        {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
        {"other scripts and emoji stay", "résumé 写真 Ёж 📷 עברית", "résumé 写真 Ёж 📷 עברית"},
        {"backslashes and C:\\ paths stay", "C:\\Users\\x1b", "C:\\Users\\x1b"},
        {"empty", "", ""},
    };
    for (auto& c : cases) EXPECT_EQ(terminal_text(c.in), c.out) << c.name;
}
