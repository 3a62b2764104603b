// Card previews served to the page by reference: the page asks for "quietfile-thumb://<id>" and
// the window answers from this cache, so pushes never carry image bytes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quietfile::app {

inline constexpr std::string_view THUMB_SCHEME = "quietfile-thumb";

struct Thumb {
    std::string mime;
    std::string bytes;
};

class ThumbCache {
  public:
    // Bounds on the bytes held and the number of previews; the least recently used go first.
    explicit ThumbCache(std::size_t max_bytes = 64u << 20, std::size_t max_entries = 20000);

    // Keeps a preview and returns its reference address, or absent when it is empty, larger than
    // one preview may be, or its type is not a plain image type (it is sent as a header).
    std::optional<std::string> put(Thumb thumb);
    // The preview an address refers to, absent when it is unknown or was dropped.
    std::optional<Thumb> get(std::string_view address);
    void erase(std::string_view address);
    void clear();

    std::size_t bytes() const;
    std::size_t size() const;

    static constexpr std::size_t MAX_THUMB_BYTES = 1u << 20;

  private:
    struct Slot {
        Thumb thumb;
        std::list<std::uint64_t>::iterator age;
    };
    static std::optional<std::uint64_t> id_of(std::string_view address);
    void evict_locked();

    const std::size_t max_bytes_, max_entries_;
    mutable std::mutex m_;
    std::map<std::uint64_t, Slot> slots_;
    std::list<std::uint64_t> lru_;  // most recently used first
    std::size_t bytes_ = 0;
    std::uint64_t next_ = 1;
};

}  // namespace quietfile::app
