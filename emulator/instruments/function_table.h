// The firmware's functions by address, from the ELF's symbols, as labels an instrument counts
// by: an address lies in the function with the nearest start at or below it. Code in the ROM is
// the monitor's; the exceptions have labels of their own, for the frames they make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu.h"
#include "formats/elf.h"

namespace tarvo {

class FunctionTable {
public:
    static constexpr std::uint32_t kMonitor = 0;   // the ROM's code
    static constexpr std::uint32_t kNoSymbol = 1;  // elsewhere, before the first function

    explicit FunctionTable(const ElfImage &image);

    // The function holding `address`, and the addresses it spans up to the next one's start.
    struct Range {
        std::uint32_t begin, end, label;
    };
    Range at(std::uint32_t address) const;
    const std::string &name(std::uint32_t label) const { return names_[label]; }
    // Whether the label is one of the firmware's functions (not the monitor, an exception...).
    bool is_function(std::uint32_t label) const { return label >= kFirstFunction && label < exceptions_; }
    std::uint32_t exception_label(Exception e) const { return exceptions_ + static_cast<std::uint32_t>(e); }
    // The function a symbol of the image starts, by its plain or demangled name.
    std::optional<std::uint32_t> function_named(const ElfImage &image, std::string_view name) const;
    std::size_t labels() const { return names_.size(); }

private:
    static constexpr std::uint32_t kFirstFunction = 2;
    std::vector<std::uint32_t> starts_;  // sorted; starts_[i] begins the function labelled i + 2
    std::vector<std::string> names_;
    std::uint32_t exceptions_;
};

}  // namespace tarvo
