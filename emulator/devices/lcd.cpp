#include "devices/lcd.h"

#include <algorithm>
#include <cstdio>

#include "board.h"
#include "devices/clock_power.h"

namespace tarvo {

namespace {

constexpr unsigned kClockBit = 6;  // CLKCON: LCD controller
constexpr std::uint32_t kEnvid = 1u << 0, kInvvd = 1u << 1;  // LCDCON1
constexpr std::uint32_t kBswp = 1u << 29;                     // LCDSADDR2

constexpr unsigned kModeSel16Grey = 2, kDisMode4BitSingle = 1;
constexpr unsigned kHozval = Panel::kWidth / 4 - 1;      // four pixels per VCLK on the 4-bit bus
constexpr unsigned kLineval = Panel::kHeight - 1;
constexpr unsigned kPageWidth = Panel::kWidth / 4;       // half-words per line at 4 bits per pixel
constexpr std::uint32_t kBankHalfWords = 1u << 21;       // a 4 MB bank

constexpr const char *kModeNames[4] = {"mono", "4-grey", "16-grey", "256-colour"};
constexpr const char *kDisplayModes[4] = {"4-bit dual scan", "4-bit single scan", "8-bit single scan",
                                          "reserved"};

constexpr unsigned bits(std::uint32_t value, unsigned high, unsigned low) {
    return (value >> low) & ((1u << (high - low + 1)) - 1u);
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

}  // namespace

const RegisterInfo LcdController::kRegisters[18] = {
    {0x00, "LCDCON1", 0, 0x003fffff},  // LINECNT (31..22) is computed on read
    {0x04, "LCDCON2", 0, 0xffffffff},
    {0x08, "LCDSADDR1", 0, 0x1fffffff},
    {0x0c, "LCDSADDR2", 0, 0x3fffffff},
    {0x10, "LCDSADDR3", 0, 0x000fffff},
    {0x14, "REDLUT", 0, 0xffffffff},
    {0x18, "GREENLUT", 0, 0xffffffff},
    {0x1c, "BLUELUT", 0, 0x0000ffff},
    {0x20, "DP1_2", 0, 0x0000ffff},
    {0x24, "DP4_7", 0, 0x0fffffff},
    {0x28, "DP3_5", 0, 0x000fffff},
    {0x2c, "DP2_3", 0, 0x00000fff},
    {0x30, "DP5_7", 0, 0x0fffffff},
    {0x34, "DP3_4", 0, 0x0000ffff},
    {0x38, "DP4_5", 0, 0x000fffff},
    {0x3c, "DP6_7", 0, 0x0fffffff},
    {0x40, "LCDCON3", 0, 0x00000001},
    {0x44, "DITHMODE", 0, 0x0007ffff},
};

LcdController::LcdController(Board &board) : board_(board), regs_(kRegisters) {}

void LcdController::reset() {
    board_.scheduler().cancel(frame_event_);
    frame_event_ = 0;
    regs_.reset();
    board_.panel().blank();
}

std::uint32_t LcdController::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    std::uint32_t value = regs_[i];
    if (i == LCDCON1)
        value |= line_count() << 22;
    return lane(value, offset, size);
}

void LcdController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    bool was_enabled = enabled();
    regs_.store(i, merge_lanes(regs_[i], offset, value, size));
    if (!enabled())
        stop(std::nullopt);
    else if (!was_enabled || frame_event_ == 0)
        start_frame();
}

bool LcdController::enabled() const { return regs_[LCDCON1] & kEnvid; }

Time LcdController::frame_period() const {
    std::uint32_t con1 = regs_[LCDCON1], con2 = regs_[LCDCON2];
    std::uint64_t vclk = 2 * std::max(bits(con1, 21, 12), 2u);
    std::uint64_t pulses = 4 * (bits(con1, 11, 10) + 1) + 4 * (bits(con1, 9, 8) + 1);  // WLH, WDLY
    std::uint64_t line = (bits(con2, 20, 10) + 1) * vclk + pulses + bits(con2, 31, 21);
    return board_.scheduler().cycles(line * (bits(con2, 9, 0) + 1));
}

// Why the present configuration cannot be shown, if it cannot.
std::optional<std::string> LcdController::problem() const {
    std::uint32_t con1 = regs_[LCDCON1], con2 = regs_[LCDCON2];
    std::uint32_t saddr1 = regs_[LCDSADDR1], saddr2 = regs_[LCDSADDR2], saddr3 = regs_[LCDSADDR3];
    unsigned modesel = bits(saddr1, 28, 27), dismode = bits(con1, 6, 5);
    if (modesel != kModeSel16Grey)
        return "lcd: MODESEL " + std::to_string(modesel) + " (" + kModeNames[modesel] +
               ") is not modelled; only 16-grey mode is shown";
    if (dismode != kDisMode4BitSingle)
        return "lcd: DISMODE " + std::to_string(dismode) + " (" + kDisplayModes[dismode] +
               ") is not modelled; the panel takes 4-bit single scan";
    unsigned hozval = bits(con2, 20, 10), lineval = bits(con2, 9, 0);
    if (hozval != kHozval || lineval != kLineval)
        return "lcd: HOZVAL " + std::to_string(hozval) + " and LINEVAL " + std::to_string(lineval) +
               " do not fit the 320 x 240 panel (79 and 239)";
    if (bits(con1, 21, 12) < 2)
        return "lcd: CLKVAL " + std::to_string(bits(con1, 21, 12)) + " is below 2; no VCLK";
    unsigned pagewidth = bits(saddr3, 8, 0), offsize = bits(saddr3, 19, 9);
    if (pagewidth != kPageWidth)
        return "lcd: PAGEWIDTH " + std::to_string(pagewidth) +
               " half-words does not fit a 320-pixel line of 4-bit pixels (80)";
    std::uint32_t base_u = bits(saddr1, 20, 0), base_l = bits(saddr2, 20, 0);
    std::uint32_t end = base_u + (pagewidth + offsize) * (lineval + 1);
    std::uint32_t bank = bits(saddr1, 26, 21) << 22;
    if (end > kBankHalfWords)
        return "lcd: the frame buffer at " + hex(bank | base_u << 1) + " crosses the end of its 4 MB bank";
    if (base_l != end % kBankHalfWords)  // a frame may end right at the bank's end
        return "lcd: LCDBASEL " + hex(base_l) + " does not mark the end of the frame (LCDBASEU " + hex(base_u) +
               " + (PAGEWIDTH + OFFSIZE) x 240 = " + hex(end) + ")";
    Frame f = frame();
    if (!board_.ram_at(f.span_start, f.span_bytes))
        return "lcd: the frame buffer " + hex(f.start) + "-" + hex(f.span_start + f.span_bytes - 1) +
               " is not in RAM";
    return std::nullopt;
}

LcdController::Frame LcdController::frame() const {
    std::uint32_t saddr1 = regs_[LCDSADDR1], saddr3 = regs_[LCDSADDR3];
    std::uint32_t start = bits(saddr1, 26, 21) << 22 | bits(saddr1, 20, 0) << 1;
    std::uint32_t stride = 2 * (bits(saddr3, 8, 0) + bits(saddr3, 19, 9));
    std::uint32_t last = start + stride * kLineval + Panel::kWidth / 2;
    std::uint32_t span_start = start & ~3u, span_end = (last + 3u) & ~3u;
    return {span_start, span_end - span_start, start, stride};
}

std::uint32_t LcdController::line_count() const {
    if (frame_event_ == 0)
        return 0;
    auto elapsed = static_cast<unsigned __int128>(board_.now() - frame_start_);
    auto line = static_cast<std::uint32_t>(elapsed * frame_lines_ / frame_length_);
    return frame_lines_ - 1 - std::min(line, frame_lines_ - 1);
}

void LcdController::start_frame() {
    if (auto why = problem()) {
        stop(why);
        return;
    }
    frame_start_ = board_.now();
    frame_length_ = frame_period();
    frame_lines_ = bits(regs_[LCDCON2], 9, 0) + 1;
    frame_event_ = board_.scheduler().at(frame_start_ + frame_length_, [this] { end_frame(); });
}

void LcdController::stop(const std::optional<std::string> &why) {
    board_.scheduler().cancel(frame_event_);
    frame_event_ = 0;
    board_.panel().blank();
    if (why && reported_.insert(*why).second)
        board_.warn(*why);
}

void LcdController::end_frame() {
    frame_event_ = 0;
    if (auto why = problem()) {
        stop(why);
        return;
    }
    if (board_.clock_power().clocked(kClockBit))
        scan();
    else
        board_.panel().blank();
    start_frame();
}

// The panel takes the picture line by line; with BSWP = 0 the bytes of each word are read from
// the top byte down.
void LcdController::scan() {
    Frame f = frame();
    const std::uint8_t *span = board_.ram_at(f.span_start, f.span_bytes);
    std::uint32_t swap = (regs_[LCDSADDR2] & kBswp) ? 0 : 3;
    std::uint8_t invert = (regs_[LCDCON1] & kInvvd) ? 0xf : 0;
    auto *pixel = picture_.data();
    for (unsigned y = 0; y < Panel::kHeight; ++y) {
        std::uint32_t line = f.start + y * f.stride;
        for (std::uint32_t address = line; address < line + Panel::kWidth / 2; ++address) {
            std::uint8_t byte = span[(address ^ swap) - f.span_start];
            *pixel++ = static_cast<std::uint8_t>((byte >> 4) ^ invert);
            *pixel++ = static_cast<std::uint8_t>((byte & 0xf) ^ invert);
        }
    }
    board_.panel().show(picture_);
}

}  // namespace tarvo
