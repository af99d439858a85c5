/*
 * Writes a text account of the board, built from the memory map, the windows on the bus and the
 * chip's register table. describe_board() first lists the memory regions, then walks the windows
 * and prints the registers each one shows, noting their addresses. The chip's table is then held
 * against those addresses, so the walk has to come first: what it did not note is listed as having
 * no model. The last section comes from a fixed list in the code.
 */
#include "board/describe.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "board/board.h"
#include "core/address_map.h"
#include "core/hex.h"

namespace tarvo {

namespace {

// The chip's devices the board has no model of: nothing answers their registers, and their
// interrupt sources never request.
struct Unmodelled {
    const char *name;
    std::uint32_t base;
};
// Kept by hand and not checked against the bus: a device that gains a model must be taken out
// here, or the text lists it both ways.
constexpr Unmodelled kUnmodelledDevices[] = {
    {"SIO (serial I/O)", 0x01d14000},
    {"ADC", 0x01d40000},
    {"IIC", 0x01d60000},
    {"ZDMA0", 0x01e80000},
    {"ZDMA1", 0x01e80020},
};

// Bits are written highest first: a field of width 3 at shift 4 gives [6:4], and a single bit at 4
// gives [4]. A piece longer than the buffer is cut short.
std::string fields_of(const RegisterInfo &reg) {
    std::string text;
    for (const auto &f : reg.fields) {
        char piece[64];
        if (f.width == 1)
            std::snprintf(piece, sizeof piece, " %s[%u]", f.name, f.shift);
        else
            std::snprintf(piece, sizeof piece, " %s[%u:%u]", f.name, f.shift + f.width - 1, f.shift);
        text += piece;
    }
    return text;
}

void describe_memory(std::string &out) {
    out += "Memory map\n";
    char line[160];
    for (const auto &r : MemoryMap::regions()) {
        // The end shown is the last address inside the region: base 0x1000 with size 0x100 ends at
        // 0x10ff.
        std::snprintf(line, sizeof line, "  %s-%s  %s\n", hex(r.base).c_str(), hex(r.base + (r.size - 1)).c_str(),
                      r.what);
        out += line;
    }
}

}  // namespace

std::string describe_board(Board &board) {
    std::string out;
    describe_memory(out);
    out += "\nDevices on the bus (offset, register, reset value, writable bits, write-one-to-clear bits, fields;"
           " `pure`: reading it has no effect and its value does not change by itself)\n";
    std::set<std::uint32_t> modelled;
    char line[256];
    for (const auto &w : board.bus().windows()) {
        std::snprintf(line, sizeof line, "\n  %s at %s-%s\n", std::string(w.device->name()).c_str(),
                      hex(w.base).c_str(), hex(w.base + w.size - 1).c_str());
        out += line;
        if (w.device->registers().empty()) {
            // The model's own words, indented under its name.
            std::string_view text = w.device->description();
            for (std::size_t from = 0; from < text.size();) {
                // The last line may have no newline; find() then gives a huge value, which is cut
                // to the length of the text. `from` lands past the end and the loop stops.
                std::size_t end = std::min(text.find('\n', from), text.size());
                out += "    " + std::string(text.substr(from, end - from)) + "\n";
                from = end + 1;
            }
        }
        for (const auto &reg : w.device->registers()) {
            // Skips the device's registers that lie outside this window. The first test also keeps
            // the unsigned subtraction in the second from wrapping round.
            if (reg.offset < w.first_offset || reg.offset - w.first_offset >= w.size)
                continue;
            // The address on the bus, the same kind the chip's table holds, so that the two can be
            // compared below.
            std::uint32_t address = w.base + (reg.offset - w.first_offset);
            modelled.insert(address);
            std::snprintf(line, sizeof line, "    +0x%02x %-10s reset %s  writable %s", reg.offset - w.first_offset,
                          reg.name, hex(reg.reset).c_str(), hex(reg.writable).c_str());
            out += line;
            if (reg.write_one_to_clear)
                out += "  w1c " + hex(reg.write_one_to_clear);
            // Asked with the offset in the device, not the offset from the window's start that is
            // printed.
            if (w.device->pure_read(reg.offset))
                out += "  pure";
            out += fields_of(reg) + "\n";
        }
    }
    out += "\nChip registers no model answers (they read 0 and ignore writes)\n";
    bool any = false;
    // Matches exact addresses, so a register modelled at another address than the table's is still
    // listed here.
    for (const auto &r : map::kRegisters)
        if (!modelled.count(r.address)) {
            out += std::string("  ") + r.name + " at " + hex(r.address) + "\n";
            any = true;
        }
    if (!any)
        out += "  none\n";
    out += "\nChip devices no model answers (their registers read 0 and ignore writes; their interrupts never come)\n";
    for (const Unmodelled &d : kUnmodelledDevices)
        out += std::string("  ") + d.name + " at " + hex(d.base) + "\n";
    return out;
}

}  // namespace tarvo
