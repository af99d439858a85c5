// Host memory that reads as zeros until written, taken from the system as it is first touched.
// A board's 10 MB of ROM and RAM then costs what its run uses, not a fill of all of it each time
// a board is made. It is laid out for the system's huge pages where the system offers them
// (reads of untouched memory then share one page of zeros, and the first write takes 2 MB at
// once instead of a fault per 4 KB), and a page with no access on each side makes a stray host
// access past either end fault at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

namespace tarvo {

class ZeroedMemory {
public:
    explicit ZeroedMemory(std::size_t size) : size_(size) {
        void *mapped = mmap(nullptr, mapped_size(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        mapped_ = static_cast<std::uint8_t *>(mapped);
        std::uintptr_t first = reinterpret_cast<std::uintptr_t>(mapped_) + page();
        bytes_ =
            mapped_ + ((first + kHugePage - 1) / kHugePage * kHugePage - reinterpret_cast<std::uintptr_t>(mapped_));
        if (size_ && mprotect(bytes_, size_, PROT_READ | PROT_WRITE) != 0) {
            munmap(mapped_, mapped_size());
            throw std::bad_alloc();
        }
        madvise(bytes_, size_, MADV_HUGEPAGE);  // advice only: without huge pages all works as well
    }
    ~ZeroedMemory() { munmap(mapped_, mapped_size()); }
    ZeroedMemory(const ZeroedMemory &) = delete;
    ZeroedMemory &operator=(const ZeroedMemory &) = delete;

    std::span<std::uint8_t> bytes() const { return {bytes_, size_}; }
    operator std::span<std::uint8_t>() const { return bytes(); }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static std::size_t page() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
    // Room for the memory in whole pages from a huge page's start, a guard page each side.
    std::size_t mapped_size() const { return (size_ + page() - 1) / page() * page() + kHugePage + 2 * page(); }

    std::size_t size_;
    std::uint8_t *mapped_ = nullptr, *bytes_ = nullptr;
};

}  // namespace tarvo
