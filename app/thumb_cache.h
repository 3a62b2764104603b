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
    // Keeps a place for the preview of `source`, made only when the page asks for it (most cards
    // of a long list are never shown), and returns its address.
    std::string reserve(std::string source);
    // The file whose preview an address awaits, absent when it is made already or unknown.
    std::optional<std::string> awaited(std::string_view address);
    // Puts the preview made for a reserved address; a preview that put() would refuse, or none,
    // drops the address. Returns whether it was kept.
    bool fill(std::string_view address, std::optional<Thumb> thumb);
    // The preview an address refers to, absent when it is unknown, not made yet or was dropped.
    std::optional<Thumb> get(std::string_view address);
    void erase(std::string_view address);
    void clear();

    std::size_t bytes() const;
    std::size_t size() const;

    static constexpr std::size_t MAX_THUMB_BYTES = 1u << 20;

  private:
    struct Slot {
        Thumb thumb;
        std::optional<std::string> source;  // set while the preview is not made yet
        std::list<std::uint64_t>::iterator age;
    };
    static std::optional<std::uint64_t> id_of(std::string_view address);
    static bool acceptable(const Thumb& thumb);
    void evict_locked();

    const std::size_t max_bytes_, max_entries_;
    mutable std::mutex m_;
    std::map<std::uint64_t, Slot> slots_;
    std::list<std::uint64_t> lru_;  // most recently used first
    std::size_t bytes_ = 0;
    std::uint64_t next_ = 1;
};

}  // namespace quietfile::app
