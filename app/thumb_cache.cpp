/*
 * Keeps image previews in memory under numbered addresses, within a bound on bytes and on entries.
 * A preview is either stored at once by put, or given an address by reserve and supplied later
 * through awaited and fill; get answers only once the image is there. The slot map, the recency
 * list and the byte total change together under one mutex, and each slot holds the iterator of its
 * own list node.
 */
#include "app/thumb_cache.h"

#include <charconv>

namespace quietfile::app {

namespace {

// The type is sent as a header, so spaces, semicolons, line breaks and capitals are refused:
// "image/svg+xml" passes, "image/png; q=1" does not.
bool plain_mime(std::string_view m) {
    if (m.empty() || m.size() > 64 || !m.starts_with("image/")) return false;
    for (char c : m)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '+' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

}  // namespace

ThumbCache::ThumbCache(std::size_t max_bytes, std::size_t max_entries)
    : max_bytes_(max_bytes), max_entries_(max_entries) {}

std::optional<std::uint64_t> ThumbCache::id_of(std::string_view address) {
    std::string prefix = std::string(THUMB_SCHEME) + "://";
    if (!address.starts_with(prefix)) return std::nullopt;
    address.remove_prefix(prefix.size());
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    std::uint64_t id = 0;
    // The number must fill the whole rest: "12/" loses its slash and gives 12, while "12a", an
    // empty rest or a value beyond 64 bits gives nothing.
    auto [end, ec] = std::from_chars(address.data(), address.data() + address.size(), id);
    if (ec != std::errc() || end != address.data() + address.size() || address.empty()) return std::nullopt;
    return id;
}

bool ThumbCache::acceptable(const Thumb& thumb) {
    return plain_mime(thumb.mime) && !thumb.bytes.empty() && thumb.bytes.size() <= MAX_THUMB_BYTES;
}

std::optional<std::string> ThumbCache::put(Thumb thumb) {
    if (!acceptable(thumb)) return std::nullopt;
    std::lock_guard<std::mutex> g(m_);
    std::uint64_t id = next_++;
    lru_.push_front(id);
    // Counted before the move below, which may leave the string empty.
    bytes_ += thumb.bytes.size();
    slots_.emplace(id, Slot{std::move(thumb), std::nullopt, lru_.begin()});
    evict_locked();
    return std::string(THUMB_SCHEME) + "://" + std::to_string(id);
}

std::string ThumbCache::reserve(std::string source) {
    std::lock_guard<std::mutex> g(m_);
    std::uint64_t id = next_++;
    lru_.push_front(id);
    // A reserved slot counts as an entry but adds no bytes, so many reservations can push out
    // older previews.
    slots_.emplace(id, Slot{Thumb{}, std::move(source), lru_.begin()});
    evict_locked();
    return std::string(THUMB_SCHEME) + "://" + std::to_string(id);
}

std::optional<std::string> ThumbCache::awaited(std::string_view address) {
    std::optional<std::uint64_t> id = id_of(address);
    if (!id) return std::nullopt;
    std::lock_guard<std::mutex> g(m_);
    auto it = slots_.find(*id);
    if (it == slots_.end()) return std::nullopt;
    return it->second.source;
}

bool ThumbCache::fill(std::string_view address, std::optional<Thumb> thumb) {
    std::optional<std::uint64_t> id = id_of(address);
    if (!id) return false;
    std::lock_guard<std::mutex> g(m_);
    auto it = slots_.find(*id);
    // Made twice, or dropped meanwhile: what is there stays.
    if (it == slots_.end() || !it->second.source) return it != slots_.end();
    if (!thumb || !acceptable(*thumb)) {
        // The byte total stays as it is, because an unfilled slot never added to it.
        lru_.erase(it->second.age);
        slots_.erase(it);
        return false;
    }
    bytes_ += thumb->bytes.size();
    it->second.thumb = std::move(*thumb);
    it->second.source.reset();
    // Moving the node to the front keeps its iterator valid, and keeps the eviction below from
    // dropping this preview.
    lru_.splice(lru_.begin(), lru_, it->second.age);
    evict_locked();
    return true;
}

std::optional<Thumb> ThumbCache::get(std::string_view address) {
    std::optional<std::uint64_t> id = id_of(address);
    if (!id) return std::nullopt;
    std::lock_guard<std::mutex> g(m_);
    auto it = slots_.find(*id);
    if (it == slots_.end() || it->second.source) return std::nullopt;
    lru_.splice(lru_.begin(), lru_, it->second.age);
    // Returns a copy made under the lock, so later eviction cannot affect the caller.
    return it->second.thumb;
}

void ThumbCache::erase(std::string_view address) {
    std::optional<std::uint64_t> id = id_of(address);
    if (!id) return;
    std::lock_guard<std::mutex> g(m_);
    auto it = slots_.find(*id);
    if (it == slots_.end()) return;
    bytes_ -= it->second.thumb.bytes.size();
    lru_.erase(it->second.age);
    slots_.erase(it);
}

void ThumbCache::clear() {
    // The id counter is not reset, so an address from before the clear never reaches a newer
    // preview.
    std::lock_guard<std::mutex> g(m_);
    slots_.clear();
    lru_.clear();
    bytes_ = 0;
}

void ThumbCache::evict_locked() {
    // The newest preview stays even when it alone is over the bound.
    while ((bytes_ > max_bytes_ || slots_.size() > max_entries_) && lru_.size() > 1) {
        // Needs the lock held by the caller, and finds a slot because every listed id has one.
        auto it = slots_.find(lru_.back());
        bytes_ -= it->second.thumb.bytes.size();
        slots_.erase(it);
        lru_.pop_back();
    }
}

std::size_t ThumbCache::bytes() const {
    std::lock_guard<std::mutex> g(m_);
    return bytes_;
}

std::size_t ThumbCache::size() const {
    std::lock_guard<std::mutex> g(m_);
    return slots_.size();
}

}  // namespace quietfile::app
