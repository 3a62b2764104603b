// The bridge from the Office handler to the photo reader and cleaner. Internal to office*.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"

namespace quietfile::engine {

// A private temporary folder, made on first use and removed with everything in it at the end.
class PictureWorkspace {
  public:
    PictureWorkspace() = default;
    PictureWorkspace(const PictureWorkspace&) = delete;
    PictureWorkspace& operator=(const PictureWorkspace&) = delete;
    ~PictureWorkspace();

    // The picture's own findings; none when the photo reader cannot read it.
    std::vector<Field> reveal(std::string_view bytes, std::string_view ext);
    // The picture cleaned by the photo cleaner; nullopt when it cannot clean it.
    std::optional<std::string> clean(std::string_view bytes, std::string_view ext, const ScrubOptions& opts);

  private:
    const fs::path& dir();
    fs::path put(std::string_view bytes, std::string_view ext);

    fs::path dir_;
};

}  // namespace quietfile::engine
