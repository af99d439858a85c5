/*
 * Stores the memory controller's registers and hands them over as one MemorySettings. A bus write
 * finds its register by offset, stores the value and then runs changed_, so whoever is told can
 * call settings() and get the new values. preset() stores through the same register file but runs
 * no callback. The tables at the top give each register's fields, reset value and writable bits.
 */
#include "devices/memory_controller.h"

namespace tarvo {

namespace {

// Four bits a bank from bank 1 up: width (00 8, 01 16, 10 32 bits), nWAIT, UB/LB. Bank 0's
// width comes from the board's OM pins.
constexpr Field kBank0Width{"DW0", 1, 2};
constexpr Field kBwsconFields[] = {{"ENDIAN", 0, 1}, kBank0Width,    {"DW1", 4, 2},  {"WS1", 6, 1},  {"ST1", 7, 1},
                                   {"DW2", 8, 2},    {"WS2", 10, 1}, {"ST2", 11, 1}, {"DW3", 12, 2}, {"WS3", 14, 1},
                                   {"ST3", 15, 1},   {"DW4", 16, 2}, {"WS4", 18, 1}, {"ST4", 19, 1}, {"DW5", 20, 2},
                                   {"WS5", 22, 1},   {"ST5", 23, 1}, {"DW6", 24, 2}, {"WS6", 26, 1}, {"ST6", 27, 1},
                                   {"DW7", 28, 2},   {"WS7", 30, 1}, {"ST7", 31, 1}};
constexpr Field kBankconFields[] = {{"PMC", 0, 2},  {"Tacp", 2, 2},  {"Tcah", 4, 2}, {"Tcoh", 6, 2},
                                    {"Tacc", 8, 3}, {"Tcos", 11, 2}, {"Tacs", 13, 2}};
// MT = 11 (SDRAM): SCAN and Trcd in the low bits; MT = 00 uses the ROM/SRAM layout above.
constexpr Field kSdramBankconFields[] = {{"SCAN", 0, 2}, {"Trcd", 2, 2},  {"Tcah", 4, 2},  {"Tcoh", 6, 2},
                                         {"Tacc", 8, 3}, {"Tcos", 11, 2}, {"Tacs", 13, 2}, {"MT", 15, 2}};
constexpr Field kRefreshFields[] = {{"COUNTER", 0, 11}, {"Tchr", 16, 2},   {"Trc", 18, 2},
                                    {"Trp", 20, 2},     {"TREFMD", 22, 1}, {"REFEN", 23, 1}};
constexpr Field kBanksizeFields[] = {{"BK76MAP", 0, 3}, {"SCLKEN", 4, 1}};
constexpr Field kMrsrFields[] = {{"BL", 0, 3}, {"BT", 3, 1}, {"CL", 4, 3}, {"TM", 7, 2}, {"WBL", 9, 1}};

// BWSCON reads DW0 = 01 from the board's OM pins.
constexpr std::uint32_t kBwsconPins = kBank0Width.in(0, BusTiming::kBank0Width);

}  // namespace

// Reg values index this table, so a row moved or added here needs the same change in the enum.
// BWSCON's mask leaves out the low four bits, which keeps ENDIAN and DW0 as the pins set them. The
// BANKCON6/7 reset 0x18008 reads by the fields above as MT = 3 (SDRAM) and Trcd = 2.
const RegisterInfo MemoryController::kRegisters[13] = {
    {0x00, "BWSCON", kBwsconPins, 0xfffffff0, 0, kBwsconFields},
    {0x04, "BANKCON0", 0x0700, 0x7fff, 0, kBankconFields},
    {0x08, "BANKCON1", 0x0700, 0x7fff, 0, kBankconFields},
    {0x0c, "BANKCON2", 0x0700, 0x7fff, 0, kBankconFields},
    {0x10, "BANKCON3", 0x0700, 0x7fff, 0, kBankconFields},
    {0x14, "BANKCON4", 0x0700, 0x7fff, 0, kBankconFields},
    {0x18, "BANKCON5", 0x0700, 0x7fff, 0, kBankconFields},
    {0x1c, "BANKCON6", 0x18008, 0x1ffff, 0, kSdramBankconFields},
    {0x20, "BANKCON7", 0x18008, 0x1ffff, 0, kSdramBankconFields},
    {0x24, "REFRESH", 0xac0000, 0xff07ff, 0, kRefreshFields},
    {0x28, "BANKSIZE", 0x0, 0x17, 0, kBanksizeFields},
    {0x2c, "MRSRB6", 0x0, 0x3ff, 0, kMrsrFields},
    {0x30, "MRSRB7", 0x0, 0x3ff, 0, kMrsrFields},
};

std::uint32_t MemoryController::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    return i < 0 ? 0 : regs_.read(i, offset, size);
}

void MemoryController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    // An offset with no register is ignored, and changed_ does not run for it.
    if (i < 0)
        return;
    regs_.write(i, offset, value, size);
    // Comes after the store because a callback that calls settings() must see the new value;
    // calling an empty std::function would throw.
    if (changed_)
        changed_();
}

void MemoryController::preset(std::uint32_t offset, std::uint32_t value) {
    if (int i = regs_.index_of(offset); i >= 0)
        regs_.write(i, offset, value, 4);
}

void MemoryController::settings(MemorySettings &into) const {
    into.bwscon = regs_[BWSCON];
    // Relies on BANKCON0 to 7 having the consecutive indices 1 to 8, which is why the enum resumes
    // at REFRESH = 9.
    for (int bank = 0; bank < 8; ++bank)
        into.bankcon[static_cast<std::size_t>(bank)] = regs_[BANKCON0 + bank];
    into.refresh = regs_[REFRESH];
    into.banksize = regs_[BANKSIZE];
    into.mrsrb6 = regs_[MRSRB6];
    into.mrsrb7 = regs_[MRSRB7];
}

}  // namespace tarvo
