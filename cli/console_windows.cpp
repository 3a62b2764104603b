// Each console stream is moved onto a pipe whose other end a thread reads, decodes as UTF-8
// (keeping a sequence split between two reads for the next) and writes with WriteConsoleW.
#include "cli/console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <thread>

namespace quietfile::cli {

namespace {

// The length of the longest prefix of the bytes that does not end inside a UTF-8 sequence.
std::size_t whole_characters(const std::string& bytes) {
    std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = c < 0x80             ? 1
                           : (c & 0xE0) == 0xC0 ? 2
                           : (c & 0xF0) == 0xE0 ? 3
                           : (c & 0xF8) == 0xF0 ? 4
                                                : 1;
        return back >= need ? n : n - back;
    }
    return n;  // no lead byte in reach: not UTF-8, passed on to become U+FFFD
}

void write_console(HANDLE console, const char* bytes, std::size_t n) {
    if (n == 0) return;
    int wide = MultiByteToWideChar(CP_UTF8, 0, bytes, int(n), nullptr, 0);
    if (wide <= 0) return;
    std::wstring text(std::size_t(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, int(n), text.data(), wide);
    const wchar_t* p = text.data();
    DWORD left = DWORD(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, p, left, &written, nullptr) || written == 0) return;
        p += written;
        left -= written;
    }
}

}  // namespace

struct ConsoleOutput::Stream {
    std::FILE* file = nullptr;
    int fd = -1;
    int console_fd = -1;  // the console, moved off `fd` while the pipe stands in for it
    std::thread pump;

    // Null when the stream is no console (or anything fails): it is then left as it is.
    static std::unique_ptr<Stream> open(std::FILE* file, int fd) {
        HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        DWORD mode = 0;
        if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return nullptr;
        std::fflush(file);
        int console_fd = _dup(fd);
        if (console_fd < 0) return nullptr;
        int ends[2];
        if (_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) {
            _close(console_fd);
            return nullptr;
        }
        auto s = std::make_unique<Stream>();
        s->file = file;
        s->fd = fd;
        s->console_fd = console_fd;
        HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(console_fd));
        try {
            s->pump = std::thread([console, read_end = ends[0]] {
                std::string pending;
                char buf[4096];
                for (int got; (got = _read(read_end, buf, sizeof buf)) > 0;) {
                    pending.append(buf, std::size_t(got));
                    std::size_t whole = whole_characters(pending);
                    write_console(console, pending.data(), whole);
                    pending.erase(0, whole);
                }
                write_console(console, pending.data(), pending.size());
                _close(read_end);
            });
        } catch (...) {
            _close(ends[0]);
            _close(ends[1]);
            _close(console_fd);
            s->console_fd = -1;
            return nullptr;
        }
        bool moved = _dup2(ends[1], fd) == 0;
        _close(ends[1]);  // the pump ends at once when the stream was not moved
        if (!moved) {
            s->pump.join();
            _close(console_fd);
            s->console_fd = -1;
            return nullptr;
        }
        // What is printed reaches the console as it is printed, not when a buffer fills.
        std::setvbuf(file, nullptr, _IONBF, 0);
        return s;
    }

    ~Stream() {
        if (console_fd < 0) return;
        std::fflush(file);
        // Putting the console back closes the pipe's last writing end: the pump reads to its end.
        _dup2(console_fd, fd);
        if (pump.joinable()) pump.join();
        _close(console_fd);
    }
};

ConsoleOutput::ConsoleOutput() {
    try {
        out_ = Stream::open(stdout, _fileno(stdout));
        err_ = Stream::open(stderr, _fileno(stderr));
    } catch (...) {
        // Out of memory: a stream not moved yet stays as it was.
    }
}

ConsoleOutput::~ConsoleOutput() = default;

}  // namespace quietfile::cli
