// A large buffer freed after a larger one still goes back to the system, so a batch's memory
// follows what its jobs hold rather than the largest buffer any of them ever freed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef __GLIBC__
#include <sys/resource.h>
#endif

#include "engine/core/heap.h"
#include "tests/support/support.h"

namespace {

using quietfile::testing::SANITIZED;

// Resident memory now, in MiB; -1 where /proc does not tell.
long resident_mib() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    const bool read = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
    std::fclose(f);
    return read ? resident * 4096 / (1 << 20) : -1;
}

void touch_and_free(std::size_t mib) {
    auto* p = static_cast<char*>(std::malloc(mib << 20));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, mib << 20);
    // Keeps the writes, which nothing reads, from being optimised away with the buffer.
    __asm__ volatile("" : : "r"(p) : "memory");
    std::free(p);
}

#ifdef __GLIBC__
// Page faults taken by touching a buffer of `mib` MiB after one of the same size was freed.
long faults_of_next_buffer(std::size_t mib) {
    touch_and_free(mib);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    touch_and_free(mib);
    getrusage(RUSAGE_SELF, &after);
    return after.ru_minflt - before.ru_minflt;
}
#endif

}  // namespace

// A file of 3 MiB is served from the heap: a batch keeps its pages for the next file, while the
// window hands them back (a 3 MiB buffer is 768 pages).
TEST(Heap, ABatchKeepsTheTopOfItsHeapForTheNextBuffer) {
#ifndef __GLIBC__
    GTEST_SKIP() << "only glibc's heap is tuned";
#else
    if (SANITIZED) GTEST_SKIP() << "the sanitizer brings its own allocator";
    using quietfile::engine::HeapTop;
    quietfile::engine::return_large_buffers(HeapTop::keep_for_next_buffer);
    EXPECT_LT(faults_of_next_buffer(3), 100);
    quietfile::engine::return_large_buffers(HeapTop::give_back);
    EXPECT_GT(faults_of_next_buffer(3), 500);
#endif
}

TEST(Heap, LargeBuffersGoBackToTheSystemWhenFreed) {
#ifndef __GLIBC__
    GTEST_SKIP() << "only glibc keeps freed large buffers";
#endif
    if (SANITIZED) GTEST_SKIP() << "the sanitizer brings its own allocator";
    if (resident_mib() < 0) GTEST_SKIP() << "no /proc/self/statm";
    quietfile::engine::return_large_buffers();
    // Left to itself, glibc would serve the next buffers below this size from the heap once this
    // one is freed, and keep their pages.
    touch_and_free(64);
    const long before = resident_mib();
    for (std::size_t mib : {48, 24, 12, 6}) touch_and_free(mib);
    EXPECT_LE(resident_mib() - before, 4);
}
