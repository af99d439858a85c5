/*
 * Shows the frame buffer on the panel one frame at a time. A register write that enables the
 * controller starts a frame, a scheduler event marks its end, and there the whole picture is read
 * from RAM, passed to the panel and the next frame started. Settings that cannot be shown blank
 * the panel, log a warning and end the cycle until a later register write tries again. A zero
 * frame_event_ means that no frame is in progress, and the methods rely on this.
 */
#include "devices/lcd.h"

#include <algorithm>

#include "core/hex.h"

namespace tarvo {

namespace {

constexpr unsigned kModeSel16Grey = 2, kDisMode4BitSingle = 1;
constexpr unsigned kPanelHozval = Panel::kWidth / 4 - 1;  // four pixels per VCLK on the 4-bit bus
constexpr unsigned kPanelLineval = Panel::kHeight - 1;
constexpr unsigned kPageWidth = Panel::kWidth / 4;  // half-words per line at 4 bits per pixel
// LCDBASEU and LCDBASEL count half-words inside a bank, so 4 MB is 2^21 of them, just what their
// 21 bits can hold.
constexpr std::uint32_t kBankHalfWords = 1u << 21;  // a 4 MB bank

constexpr const char *kModeNames[4] = {"mono", "4-grey", "16-grey", "256-colour"};
constexpr const char *kDisplayModes[4] = {"4-bit dual scan", "4-bit single scan", "8-bit single scan", "reserved"};

// LCDCON1
constexpr Field kEnvid{"ENVID", 0, 1}, kInvvd{"INVVD", 1, 1}, kInvframe{"INVFRAME", 2, 1}, kInvline{"INVLINE", 3, 1},
    kInvclk{"INVCLK", 4, 1}, kDismode{"DISMODE", 5, 2}, kMmode{"MMODE", 7, 1}, kWdly{"WDLY", 8, 2}, kWlh{"WLH", 10, 2},
    kClkval{"CLKVAL", 12, 10}, kLinecnt{"LINECNT", 22, 10};
// LCDCON2
constexpr Field kLineval{"LINEVAL", 0, 10}, kHozval{"HOZVAL", 10, 11}, kLineblank{"LINEBLANK", 21, 11};
// LCDSADDR1, LCDSADDR2, LCDSADDR3
constexpr Field kLcdbaseu{"LCDBASEU", 0, 21}, kLcdbank{"LCDBANK", 21, 6}, kModesel{"MODESEL", 27, 2};
constexpr Field kLcdbasel{"LCDBASEL", 0, 21}, kMval{"MVAL", 21, 8}, kBswp{"BSWP", 29, 1};
constexpr Field kPagewidth{"PAGEWIDTH", 0, 9}, kOffsize{"OFFSIZE", 9, 11};

constexpr Field kCon1Fields[] = {kEnvid, kInvvd, kInvframe, kInvline, kInvclk, kDismode,
                                 kMmode, kWdly,  kWlh,      kClkval,  kLinecnt};
constexpr Field kCon2Fields[] = {kLineval, kHozval, kLineblank};
constexpr Field kSaddr1Fields[] = {kLcdbaseu, kLcdbank, kModesel};
constexpr Field kSaddr2Fields[] = {kLcdbasel, kMval, kBswp};
constexpr Field kSaddr3Fields[] = {kPagewidth, kOffsize};
constexpr Field kCon3Fields[] = {{"SELFREF", 0, 1}};

}  // namespace

const RegisterInfo LcdController::kRegisters[18] = {
    {0x00, "LCDCON1", 0, 0x003fffff, 0, kCon1Fields},  // LINECNT is computed on read
    {0x04, "LCDCON2", 0, 0xffffffff, 0, kCon2Fields},
    {0x08, "LCDSADDR1", 0, 0x1fffffff, 0, kSaddr1Fields},
    {0x0c, "LCDSADDR2", 0, 0x3fffffff, 0, kSaddr2Fields},
    {0x10, "LCDSADDR3", 0, 0x000fffff, 0, kSaddr3Fields},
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
    {0x40, "LCDCON3", 0, 0x00000001, 0, kCon3Fields},
    {0x44, "DITHMODE", 0, 0x0007ffff},
};

LcdController::LcdController(Scheduler &clock, ClockGate gate, RamView ram, Panel &panel, DeviceLog log)
    : clock_(clock), gate_(gate), ram_(ram), panel_(panel), log_(std::move(log)), regs_(kRegisters) {
    // The length of a frame depends on the clock, so a frame already in progress has to be
    // rescaled when the clock changes.
    gate_.on_change([this] { clock_changed(); });
}

void LcdController::reset() {
    clock_.cancel(frame_event_);
    frame_event_ = 0;
    regs_.reset();
    panel_.blank();
    scanned_.valid = false;
}

// The end-of-frame callback is not written, only the place of its event in the scheduler;
// restore() arms it again with a new callback. The fields must be read in the order they are
// written here.
void LcdController::save(StateWriter &out) const {
    out(regs_, picture_, scanned_, frame_end_, frame_length_, frame_lines_, clock_.place(frame_event_));
}

void LcdController::restore(StateReader &in) {
    std::optional<Scheduler::Place> frame_end;
    in(regs_, picture_, scanned_, frame_end_, frame_length_, frame_lines_, frame_end);
    // line_count() and clock_changed() divide by frame_length_ while a frame is armed, so a zero
    // length must be refused.
    in.require(!frame_end || frame_length_ != 0, "a frame of no length");
    // scan() compares as many bytes as scanned_ holds against the RAM span, so a longer copy would
    // make it read past the span.
    in.require(!scanned_.valid || scanned_.bytes.size() == scanned_.frame.span_bytes, "a frame scanned in part");
    clock_.rearm(frame_event_, frame_end, [this] { end_frame(); });
}

void LcdController::arm_frame_end() {
    frame_event_ = clock_.at(frame_end_, [this] { end_frame(); });
}

// LINECNT moves with time alone, so LCDCON1 is the one register whose value can change between two
// reads without a write.
bool LcdController::pure_read(std::uint32_t offset) const { return regs_.index_of(offset) != LCDCON1; }

std::uint32_t LcdController::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    std::uint32_t value = regs_[i];
    if (i == LCDCON1)
        value = kLinecnt.in(value, line_count());
    return lane(value, offset, size);
}

void LcdController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    // Taken before the store, since the write may change ENVID itself.
    bool was_enabled = enabled();
    regs_.write(i, offset, value, size);
    // A write during a running frame does not restart it: the new settings are checked and used at
    // its end. If the controller is enabled but no frame runs, an earlier problem stopped it, and
    // a write to any of the registers tries again.
    if (!enabled())
        stop(std::nullopt);
    else if (!was_enabled || frame_event_ == 0)
        start_frame();
}

bool LcdController::enabled() const { return kEnvid.of(regs_[LCDCON1]); }

// Cycles of one line times the number of lines. With HOZVAL 79, CLKVAL 10, LINEVAL 239 and WLH,
// WDLY and LINEBLANK 0, a line takes 80 * 20 + 8 = 1608 cycles and a frame 385920.
Time LcdController::frame_period() const {
    std::uint32_t con1 = regs_[LCDCON1], con2 = regs_[LCDCON2];
    // start_frame() has already refused a CLKVAL below 2, but clock_changed() can get here after
    // such a value was written in mid-frame; the floor of 2 covers that case.
    std::uint64_t vclk = 2 * std::max(kClkval.of(con1), 2u);
    std::uint64_t pulses = 4 * (kWlh.of(con1) + 1) + 4 * (kWdly.of(con1) + 1);
    std::uint64_t line = (kHozval.of(con2) + 1) * vclk + pulses + kLineblank.of(con2);
    return clock_.cycles(line * (kLineval.of(con2) + 1));
}

// Returns the first reason the settings cannot be shown, or nothing. The order matters: the
// address checks come last because they rely on the line count and PAGEWIDTH having been accepted.
// The kind is the key under which stop() warns.
std::optional<LcdController::Problem> LcdController::problem() const {
    std::uint32_t con1 = regs_[LCDCON1], con2 = regs_[LCDCON2];
    std::uint32_t saddr1 = regs_[LCDSADDR1], saddr2 = regs_[LCDSADDR2], saddr3 = regs_[LCDSADDR3];
    unsigned modesel = kModesel.of(saddr1), dismode = kDismode.of(con1);
    if (modesel != kModeSel16Grey)
        return Problem{"modesel", "MODESEL " + std::to_string(modesel) + " (" + kModeNames[modesel] +
                                      ") is not modelled; only 16-grey mode is shown"};
    if (dismode != kDisMode4BitSingle)
        return Problem{"dismode", "DISMODE " + std::to_string(dismode) + " (" + kDisplayModes[dismode] +
                                      ") is not modelled; the panel takes 4-bit single scan"};
    unsigned hozval = kHozval.of(con2), lineval = kLineval.of(con2);
    if (hozval != kPanelHozval || lineval != kPanelLineval)
        return Problem{"size", "HOZVAL " + std::to_string(hozval) + " and LINEVAL " + std::to_string(lineval) +
                                   " do not fit the 320 x 240 panel (79 and 239)"};
    if (kClkval.of(con1) < 2)
        return Problem{"clkval", "CLKVAL " + std::to_string(kClkval.of(con1)) + " is below 2; no VCLK"};
    unsigned pagewidth = kPagewidth.of(saddr3), offsize = kOffsize.of(saddr3);
    if (pagewidth != kPageWidth)
        return Problem{"pagewidth", "PAGEWIDTH " + std::to_string(pagewidth) +
                                        " half-words does not fit a 320-pixel line of 4-bit pixels (80)"};
    std::uint32_t base_u = kLcdbaseu.of(saddr1), base_l = kLcdbasel.of(saddr2);
    // In half-words: with OFFSIZE 0 a frame takes 80 * 240 = 0x4b00. From LCDBASEU 0x1fb500 the
    // end is 0x200000, which is still accepted, and LCDBASEL must then be 0 because the end wraps
    // in 21 bits.
    std::uint32_t end = base_u + (pagewidth + offsize) * (lineval + 1);
    std::uint32_t bank = kLcdbank.of(saddr1) << 22;
    if (end > kBankHalfWords)
        return Problem{"bank", "the frame buffer at " + hex(bank | base_u << 1) + " crosses the end of its 4 MB bank"};
    if (base_l != end % kBankHalfWords)  // a frame may end right at the bank's end
        return Problem{"lcdbasel", "LCDBASEL " + hex(base_l) + " does not mark the end of the frame (LCDBASEU " +
                                       hex(base_u) + " + (PAGEWIDTH + OFFSIZE) x 240 = " + hex(end) + ")"};
    Frame f = frame();
    // scan() uses the pointer for this same span without testing it, so it may run only after this
    // check has passed.
    if (!ram_.at(f.span_start, f.span_bytes))
        return Problem{"ram", "the frame buffer " + hex(f.start) + "-" + hex(f.span_start + f.span_bytes - 1) +
                                  " is not in RAM"};
    return std::nullopt;
}

// Turns half-word fields into byte addresses. The last line counts only its 160 visible bytes, not
// the OFFSIZE gap after it. The span is widened to whole words because scan() may pick any byte of
// a word: a start of 0x0c000002 with OFFSIZE 0 gives a span from 0x0c000000 of 0x9604 bytes.
LcdController::Frame LcdController::frame() const {
    std::uint32_t saddr1 = regs_[LCDSADDR1], saddr3 = regs_[LCDSADDR3];
    std::uint32_t start = kLcdbank.of(saddr1) << 22 | kLcdbaseu.of(saddr1) << 1;
    std::uint32_t stride = 2 * (kPagewidth.of(saddr3) + kOffsize.of(saddr3));
    std::uint32_t last = start + stride * kPanelLineval + Panel::kWidth / 2;
    std::uint32_t span_start = start & ~3u, span_end = (last + 3u) & ~3u;
    return {span_start, span_end - span_start, start, stride};
}

// Counts down from the last line number to 0: a quarter of the way through 240 lines, line is 60
// and the result 179. The product is formed in 128 bits so that it cannot overflow. At the very
// end of a frame line would be 240, so it is capped to keep the subtraction from wrapping.
std::uint32_t LcdController::line_count() const {
    if (frame_event_ == 0)
        return 0;
    auto elapsed = static_cast<unsigned __int128>(frame_length_ - (frame_end_ - clock_.now()));
    auto line = static_cast<std::uint32_t>(elapsed * frame_lines_ / frame_length_);
    return frame_lines_ - 1 - std::min(line, frame_lines_ - 1);
}

// Call only with no frame armed, or the older event would be lost track of and still fire. The
// line count is kept for the whole frame, so a LINEVAL written meanwhile does not disturb LINECNT.
void LcdController::start_frame() {
    if (auto why = problem()) {
        stop(why);
        return;
    }
    frame_length_ = frame_period();
    frame_end_ = clock_.now() + frame_length_;
    frame_lines_ = kLineval.of(regs_[LCDCON2]) + 1;
    arm_frame_end();
}

// Serves both a plain disable, with no reason and no warning, and a refused setting. It may be
// called when no frame is running.
void LcdController::stop(const std::optional<Problem> &why) {
    clock_.cancel(frame_event_);
    frame_event_ = 0;
    panel_.blank();
    scanned_.valid = false;
    if (why)
        log_.warn_once(why->kind, why->text);
}

void LcdController::end_frame() {
    // The event has just fired, so its handle is dropped before anything can take it for a frame
    // in progress.
    frame_event_ = 0;
    // Registers may have been rewritten since the frame began, so they are checked again before
    // RAM is read.
    if (auto why = problem()) {
        stop(why);
        return;
    }
    // With the clock gated off the panel goes blank but frames keep being armed, so the picture
    // returns at the first frame end after the gate opens.
    if (gate_.running()) {
        scan();
    } else {
        panel_.blank();
        scanned_.valid = false;
    }
    start_frame();
}

// The panel takes the picture line by line; with BSWP = 0 the bytes of each word are read from
// the top byte down.
// A frame that reads what the last one read shows the same picture: the panel counts it again
// without the bytes being turned into pixels anew.
void LcdController::scan() {
    Frame f = frame();
    const std::uint8_t *span = ram_.at(f.span_start, f.span_bytes);
    std::uint32_t swap = kBswp.of(regs_[LCDSADDR2]) ? 0 : 3;
    std::uint8_t invert = kInvvd.of(regs_[LCDCON1]) ? 0xf : 0;
    // These are all the inputs the pixels depend on. Equal frames also mean equal span lengths,
    // which keeps the byte comparison inside the span.
    if (scanned_.valid && scanned_.frame == f && scanned_.swap == swap && scanned_.invert == invert &&
        std::equal(scanned_.bytes.begin(), scanned_.bytes.end(), span)) {
        panel_.show_again();
        return;
    }
    // The copy covers the whole span, OFFSIZE gaps included, so a change in a gap also causes a
    // fresh conversion.
    scanned_ = {f, swap, invert, std::vector<std::uint8_t>(span, span + f.span_bytes), true};
    auto *pixel = picture_.data();
    for (unsigned y = 0; y < Panel::kHeight; ++y) {
        std::uint32_t line = f.start + y * f.stride;
        for (std::uint32_t address = line; address < line + Panel::kWidth / 2; ++address) {
            // The swap is applied to the full address, not to the offset in the line. With a swap
            // of 3, address 0x0c000002 reads 0x0c000001, which lies before the frame's start but
            // inside the widened span.
            std::uint8_t byte = span[(address ^ swap) - f.span_start];
            *pixel++ = static_cast<std::uint8_t>((byte >> 4) ^ invert);
            *pixel++ = static_cast<std::uint8_t>((byte & 0xf) ^ invert);
        }
    }
    panel_.show(picture_);
}

// The rest of the frame in progress runs at the new MCLK: the time left is scaled, so LINECNT
// goes on from the line it had reached.
void LcdController::clock_changed() {
    if (frame_event_ == 0)
        return;
    Time length = frame_period();
    if (length == frame_length_)
        return;
    // Must be scaled by the old frame_length_, before that is replaced. With 500 of 1000 units
    // left and a new length of 2000, 1000 remain, so the frame is still half done.
    auto left = static_cast<unsigned __int128>(frame_end_ - clock_.now());
    frame_end_ = clock_.now() + static_cast<Time>(left * length / frame_length_);
    frame_length_ = length;
    clock_.cancel(frame_event_);
    arm_frame_end();
}

}  // namespace tarvo
