/*
 * Reads a file's Zone.Identifier stream up to a fixed size and turns its decoded text into
 * findings.
 */
#include "engine/io/handle_windows.h"

#include "engine/mark/download_mark.h"

namespace quietfile::engine {

std::vector<Field> _zone_identifier_fields(const fs::path& path) {
    try {
        // The stream's name counts against MAX_PATH as the file's does.
        std::wstring stream = win32_path(fs::path(path.wstring() + L":Zone.Identifier"));
        HANDLE h =
            CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A missing stream and one that cannot be opened both give no findings.
        if (h == INVALID_HANDLE_VALUE) return {};
        // UTF-8 takes at most four bytes a character, so 262,144 bytes hold 65,536 characters.
        Bytes raw(ZONE_TEXT_MAX_CHARS * 4);
        DWORD got = 0, total = 0;
        // One read may return less than asked; a failed read keeps what came before it.
        while (total < raw.size() &&
               ReadFile(h, raw.data() + total, DWORD(raw.size() - total), &got, nullptr) && got > 0)
            total += got;
        CloseHandle(h);
        raw.resize(total);
        return zone_fields_from_text(decode_zone_text(raw));
    } catch (...) {
        return {};
    }
}

}  // namespace quietfile::engine
