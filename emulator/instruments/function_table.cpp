/*
 * Turns the image's symbols into sorted starts and a list of names, and finds an address's
 * function by binary search. Labels index the names: two fixed ones, then the functions, then the
 * exceptions.
 */
#include "instruments/function_table.h"

#include <algorithm>

#include "core/address_map.h"

namespace tarvo {

FunctionTable::FunctionTable(const ElfImage &image) : names_{"monitor", "[no symbol]"} {
    for (const auto &[address, name] : image.names) {
        starts_.push_back(address);
        names_.push_back(name);
    }
    exceptions_ = static_cast<std::uint32_t>(names_.size());
    // The order must match the enumerators' values, which exception_label() adds to exceptions_.
    for (Exception e : {Exception::Undefined, Exception::Swi, Exception::PrefetchAbort, Exception::DataAbort,
                        Exception::Irq, Exception::Fiq})
        names_.push_back(exception_name(e));
}

FunctionTable::Range FunctionTable::at(std::uint32_t address) const {
    if (address < map::kRomBase + map::kRomSize)
        return {map::kRomBase, map::kRomBase + map::kRomSize, kMonitor};
    auto next = std::upper_bound(starts_.begin(), starts_.end(), address);
    std::uint32_t end = next == starts_.end() ? ~0u : *next;
    if (next == starts_.begin())
        return {map::kRomBase + map::kRomSize, end, kNoSymbol};
    // For an address between the second and third starts, next is at 2, so index is 1 and the
    // label 3.
    auto index = static_cast<std::uint32_t>(next - starts_.begin() - 1);
    return {starts_[index], end, index + kFirstFunction};
}

std::optional<std::uint32_t> FunctionTable::function_named(const ElfImage &image, std::string_view name) const {
    auto address = image.find(name);
    if (!address)
        return std::nullopt;
    // Bit 0 (Thumb) is dropped; a symbol that is not at a function's start gives nullopt.
    Range range = at(*address & ~1u);
    return range.begin == (*address & ~1u) && is_function(range.label) ? std::optional(range.label) : std::nullopt;
}

}  // namespace tarvo
