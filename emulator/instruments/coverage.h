// Which of the firmware's instructions ran, and how many times: a count per half-word of the
// image's loaded span. Loops credited without running (the fast-forward) count the pass that
// ran, not the passes credited; every instruction in them has run.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/instruction_observer.h"
#include "formats/elf.h"

namespace tarvo {

class Coverage : public InstructionObserver {
public:
    explicit Coverage(const ElfImage &image);

    void executed(std::uint32_t pc, bool, std::uint32_t, std::uint64_t) override {
        std::uint32_t slot = (pc - base_) >> 1;
        if (pc >= base_ && slot < counts_.size())
            ++counts_[slot];
    }
    void exception(Exception, std::uint32_t, std::uint64_t) override {}
    void credited(std::uint64_t, std::uint64_t) override {}

    // Whether `address` lies in the image's loaded span.
    bool spans(std::uint32_t address) const { return address >= base_ && (address - base_) / 2 < counts_.size(); }
    // How many times the instruction at `address` ran (0 outside the image).
    std::uint64_t count_at(std::uint32_t address) const;
    // The most any instruction in [begin, end) ran.
    std::uint64_t most_in(std::uint32_t begin, std::uint32_t end) const;

private:
    std::uint32_t base_ = 0;
    std::vector<std::uint64_t> counts_;
};

}  // namespace tarvo
