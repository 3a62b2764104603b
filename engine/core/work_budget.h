// How much memory the reads and cleans may take at once: each job says what it expects
// to need, and a job waits while the jobs running leave too little of the budget for it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "engine/engine.h"
#include "engine/io/path_text.h"
#include "engine/io/zip_package.h"

namespace quietfile::engine {

// The budget for the reads and cleans running together, beside what the command line's results
// or the window's list, previews and threads take themselves, so that a folder of large files
// stays within the memory goal. The window keeps more beside its work, so its budget is smaller.
inline constexpr std::uint64_t WORK_BUDGET_BYTES = 448ull << 20;
inline constexpr std::uint64_t WINDOW_WORK_BUDGET_BYTES = 320ull << 20;

// What a job does with its file: a read looks and previews, a clean also writes a copy.
enum class WorkKind { read, clean };

// What reading or cleaning one file is expected to need, from its kind and its size. A JPEG is
// proved readable by walking its coded data held whole, and previewed at an eighth of its size; its
// clean holds the copy beside it, a few times its size in all. PNG, GIF and TIFF pictures are
// decoded whole (about 16 bytes of pixels per byte of file), but a PNG's header says what it takes
// exactly: its picture, or for a read of one that is not interlaced a few rows, beside the file and
// its copy. A HEIF picture is decoded from very few bytes, so it counts as what its properties
// declare its decode to hold (a grid's tiles a few at a time, a single picture whole), or a
// 12-megapixel picture at least when they declare nothing; a PDF is held whole about twice, a
// document package or a ZIP archive by its largest part; audio and video are streamed. A picture
// whose header declares more than its size suggests counts what it declares, so a small file
// declaring a huge picture runs alone instead of beside others.
inline std::uint64_t expected_work_bytes(const std::string& path, WorkKind kind = WorkKind::clean) {
    constexpr std::uint64_t MIB = 1ull << 20;
    const std::filesystem::path p = engine::path_from_utf8(path);
    std::error_code ec;
    std::uint64_t size = std::filesystem::file_size(p, ec);
    if (ec) size = 0;
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::string category = engine::category_for(p);
    const bool reading = kind == WorkKind::read;
    if (category == "image") {
        const std::uint64_t declared =
            reading ? engine::declared_read_bytes(p) : engine::declared_decode_bytes(p);
        if (ext == ".jpg" || ext == ".jpeg") return std::max({8 * MIB, size * (reading ? 2 : 4), declared});
        if (ext == ".heic" || ext == ".heif" || ext == ".avif" || ext == ".hif" || ext == ".hej2")
            return declared ? std::max(16 * MIB, declared) : std::max<std::uint64_t>(64 * MIB, size * 64);
        if (ext == ".png" && declared) return std::max(8 * MIB, size * 2 + declared);
        return std::max({8 * MIB, size * 16, declared});
    }
    if (category == "office" || category == "archive") {
        // A package's parts are unpacked one at a time and each is held with its edited copy:
        // about twice its largest part for a read and three times for a clean (a Word body of
        // 33 MB, packed into 3 MB: 63 and 95 MB). A TAR declares nothing here and is streamed.
        // A declared size beyond any budget only needs to stay beyond it, not to overflow.
        const std::uint64_t part =
            std::min<std::uint64_t>(engine::largest_declared_member(p), 1ull << 40) * (reading ? 2 : 3);
        if (category == "archive") return std::max(4 * MIB, part);
        return std::max({4 * MIB, size * 2, part});
    }
    if (category == "pdf") return std::max<std::uint64_t>(4 * MIB, size * 2);
    return 4 * MIB;
}

class WorkBudget {
  public:
    explicit WorkBudget(std::uint64_t bytes) : cap_(bytes) {}

    // Waits until `cost` fits beside the jobs running; a job costing more than the whole budget
    // waits for all others and then runs alone.
    void acquire(std::uint64_t cost) {
        cost = clamp(cost);
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return used_ + cost <= cap_; });
        used_ += cost;
    }
    void release(std::uint64_t cost) {
        {
            std::lock_guard<std::mutex> g(m_);
            used_ -= clamp(cost);
        }
        cv_.notify_all();
    }

    // Holds `cost` of the budget for its lifetime.
    class Hold {
      public:
        Hold(WorkBudget& b, std::uint64_t cost) : b_(b), cost_(cost) { b_.acquire(cost_); }
        ~Hold() { b_.release(cost_); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        WorkBudget& b_;
        std::uint64_t cost_;
    };

  private:
    std::uint64_t clamp(std::uint64_t cost) const { return cost > cap_ ? cap_ : cost; }
    const std::uint64_t cap_;
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t used_ = 0;
};

}  // namespace quietfile::engine
