// Pictures inside a package, read and cleaned by the photo reader and cleaner. Those take files,
// so each picture is put in a folder of its own under the system's temporary folder, readable by
// the current user alone, and the folder goes when the package is done.
#include "engine/formats/office/office_media.h"

#include <fstream>
#include <system_error>

#include "engine/formats/image/image.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {

PictureWorkspace::~PictureWorkspace() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

const fs::path& PictureWorkspace::dir() {
    if (!dir_.empty()) return dir_;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint8_t id[12];
        if (!random_bytes(id, sizeof(id))) break;
        std::string name = "quietfile-";
        static constexpr char HEX[] = "0123456789abcdef";
        for (std::uint8_t b : id) {
            name.push_back(HEX[b >> 4]);
            name.push_back(HEX[b & 15]);
        }
        fs::path candidate = base / name;
        // A folder that already exists is someone else's: only a new one is used.
        if (!fs::create_directory(candidate)) continue;
        dir_ = candidate;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
        return dir_;
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists), "temporary folder");
}

fs::path PictureWorkspace::put(std::string_view bytes, std::string_view ext) {
    fs::path p = dir() / ("picture" + std::string(ext));
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw std::system_error(std::make_error_code(std::errc::io_error), "temporary picture");
    return p;
}

std::vector<Field> PictureWorkspace::reveal(std::string_view bytes, std::string_view ext) {
    try {
        return _inspect_image(put(bytes, ext));
    } catch (const std::exception&) {
        // A picture that the photo reader cannot read reveals nothing; the document still does.
        return {};
    }
}

std::optional<std::string> PictureWorkspace::clean(std::string_view bytes, std::string_view ext,
                                                   const ScrubOptions& opts) {
    try {
        fs::path in = put(bytes, ext);
        fs::path out_path = dir() / ("clean" + std::string(ext));
        std::string cleaned;
        {
            OutputFile out(out_path);
            _scrub_image(in, out, opts);
            cleaned.resize(static_cast<std::size_t>(out.size()));
            if (!cleaned.empty() && out.read_at(0, cleaned.data(), cleaned.size()) != cleaned.size())
                return std::nullopt;
        }
        return cleaned;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quietfile::engine
