// The checkpoints of the board's history, within a memory budget.
//
// A checkpoint is the whole board at an instruction boundary, as data: its memory, and the bytes
// of everything else (the CPU, the run, the clock, every part's state, from a StateWriter), both
// in pages. A page that has not changed since the last checkpoint taken or restored is the same
// page, shared, so a checkpoint costs what changed since the one before it.
//
// When the checkpoints outgrow the budget the older ones are thinned out: the one dropped is
// the one whose neighbours lie closest together for its age, so the history stays dense near
// the present and ever sparser further back. The first checkpoint (the start of the history)
// and the latest stay whatever the budget.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/outside_input.h"
#include "core/time.h"

namespace tarvo {

inline constexpr std::size_t kPageSize = 4096;

// Whether the `count` bytes at `bytes` are all zero. The bytes equal to themselves one place on
// are all alike, so a first zero makes them all zero: one memcmp instead of a loop per byte.
inline bool all_zero(const std::uint8_t *bytes, std::size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// A page of memory as it was, counted in the live bytes of its store while anything holds it.
class Page {
public:
    // The first `count` bytes from `bytes` (none: null), the rest zeros.
    Page(const std::uint8_t *bytes, std::size_t count, std::shared_ptr<std::size_t> live);
    ~Page();
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
    const std::uint8_t *bytes() const { return bytes_.data(); }

private:
    std::array<std::uint8_t, kPageSize> bytes_;
    std::shared_ptr<std::size_t> live_;
};

using Pages = std::vector<std::shared_ptr<const Page>>;

struct Checkpoint {
    Moment at;
    Pages memory;   // the regions one after the other
    Pages machine;  // the rest of the board
    std::size_t machine_size = 0;
    std::size_t inputs = 0;      // the history's inputs before it
    std::uint64_t executed = 0;  // instructions run to come there (not those skipped)
};

class Checkpoints {
public:
    // The memory the history may hold (`--history-memory`).
    static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;

    explicit Checkpoints(std::size_t budget = kDefaultBudget) : budget_(budget) {}
    void set_budget(std::size_t bytes);
    std::size_t budget() const { return budget_; }

    // The regions' pages as they are now, sharing every page that is the same as in the last
    // checkpoint taken or restored. Each region's size is a whole number of pages.
    // A checkpoint of the regions and the machine's bytes as they are now, sharing every page
    // that is the same as in the last checkpoint taken or restored.
    Checkpoint make(const Moment &at, std::span<const std::span<std::uint8_t>> regions,
                    std::span<const std::uint8_t> machine, std::size_t inputs);
    // The regions as the checkpoint holds them, and its machine's bytes (its pages, from now on,
    // are the ones later checkpoints share).
    std::vector<std::uint8_t> copy_back(const Checkpoint &c, std::span<const std::span<std::uint8_t>> regions);

    // Keeps `c`, in place of one at the same instruction, then thins to the budget as seen at
    // board time `now`.
    void add(Checkpoint c, Time now);
    // The latest checkpoint at or before `instruction`, or before it (strictly), if any.
    const Checkpoint *at_or_before(std::uint64_t instruction) const;
    const Checkpoint *before(std::uint64_t instruction) const;
    const Checkpoint *first() const { return by_instruction_.empty() ? nullptr : &by_instruction_.begin()->second; }
    // Forgets the checkpoints after `instruction` (an input there makes them another future).
    void drop_after(std::uint64_t instruction);
    void clear();

    std::size_t count() const { return by_instruction_.size(); }
    // The memory held: every page still held by a checkpoint.
    std::size_t bytes() const { return *live_; }
    // "12 checkpoints, 0.000 s to 61.250 s, 34.1 of 256.0 MB" (or "no checkpoints").
    std::string summary() const;

private:
    void thin(Time now);
    // Appends the pages of `bytes` to `pages`, sharing those `last` holds alike.
    void share(std::span<const std::uint8_t> bytes, const Pages &last, Pages &pages);

    std::size_t budget_;
    std::shared_ptr<std::size_t> live_ = std::make_shared<std::size_t>(0);
    std::map<std::uint64_t, Checkpoint> by_instruction_;
    Pages last_memory_, last_machine_;  // the pages of the last checkpoint taken or restored
    // The page of zeros, which most pages of a board just reset are.
    std::shared_ptr<const Page> zeros_ = std::make_shared<const Page>(nullptr, 0, live_);
};

}  // namespace tarvo
