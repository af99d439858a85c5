// The LCD controller: its registers, and a scan that rebuilds the panel's picture once per frame
// from the frame buffer its address registers point to.
//
// Modelled: 16-grey mode on the board's 4-bit single-scan 320 x 240 panel (HOZVAL 79, LINEVAL
// 239, PAGEWIDTH 80 half-words). The buffer is found through LCDBANK and LCDBASEU, lines are
// PAGEWIDTH + OFFSIZE half-words apart, and LCDBASEL must mark the frame's end. With BSWP = 1 the
// bytes go to the screen in address order; with 0 the four bytes of each word go in reverse.
// Within a byte the high nibble is the left pixel. INVVD inverts the levels. A frame lasts
// (LINEVAL + 1) lines of (HOZVAL + 1) VCLK periods (VCLK = MCLK / (2 CLKVAL)) plus the WLH and
// WDLY widths and LINEBLANK in MCLK cycles; LINECNT counts down from LINEVAL to 0 over it, and
// reads 0 while no frame runs. ENVID = 0 shows a blank (white) panel at once; without its clock
// (CLKCON bit 6) the controller fetches nothing and the panel is blank from the next frame on. A
// change of MCLK in the middle of a frame is felt at once: the rest of the frame runs at the new
// rate from the line it has reached.
//
// Readings chosen: a frame is taken from memory in one piece at its end, so the panel never
// shows a drawing half done. A configuration outside the above (another MODESEL, dual scan, the
// 8-bit bus, another panel size, CLKVAL below 2, a buffer outside RAM or across a 4 MB bank,
// LCDBASEL not at the frame's end) is reported once per kind as a warning and shown blank; the
// controller then tries again at the next register write. Reset values are taken as 0.
//
// Not modelled (stored and read back only): the dither patterns and DITHMODE (each level is shown
// as its own grey), the lookup tables, MMODE and MVAL, INVCLK, INVLINE, INVFRAME, self-refresh.
//
// Pure reads: every register but LCDCON1, whose LINECNT runs with board time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"
#include "devices/panel.h"

namespace tarvo {

class LcdController : public Device {
public:
    // Frames run on `clock` from MCLK through `gate` (CLKCON bit 6); each one is scanned from
    // RAM through `ram` onto `panel`.
    LcdController(Scheduler &clock, ClockGate gate, RamView ram, Panel &panel, DeviceLog log);
    std::string_view name() const override { return "LCD controller"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override;

    // The board time one frame takes with the present registers and MCLK.
    Time frame_period() const;

private:
    enum Reg {
        LCDCON1,
        LCDCON2,
        LCDSADDR1,
        LCDSADDR2,
        LCDSADDR3,
        REDLUT,
        GREENLUT,
        BLUELUT,
        DP1_2,
        DP4_7,
        DP3_5,
        DP2_3,
        DP5_7,
        DP3_4,
        DP4_5,
        DP6_7,
        LCDCON3,
        DITHMODE,
    };
    static const RegisterInfo kRegisters[18];

    // Where the frame lies: the RAM span that holds it (whole words, for the byte swap), its
    // first byte and the distance between lines.
    struct Frame {
        std::uint32_t span_start, span_bytes;
        std::uint32_t start, stride;
        bool operator==(const Frame &) const = default;
        TARVO_STATE_FIELDS(span_start, span_bytes, start, stride)
    };
    // What a scan reads: the frame's place, its byte order and inversion, and its bytes.
    struct Scanned {
        Frame frame{};
        std::uint32_t swap = 0;
        std::uint8_t invert = 0;
        std::vector<std::uint8_t> bytes;
        bool valid = false;  // the panel shows what these gave
        TARVO_STATE_FIELDS(frame, swap, invert, bytes, valid)
    };

    // Why the present configuration cannot be shown: the kind (reported once) and the message.
    struct Problem {
        const char *kind;
        std::string text;
    };

    bool enabled() const;
    std::optional<Problem> problem() const;
    Frame frame() const;
    std::uint32_t line_count() const;
    void start_frame();
    void stop(const std::optional<Problem> &why);
    void end_frame();
    void arm_frame_end();
    void scan();
    void clock_changed();

    Scheduler &clock_;
    ClockGate gate_;
    RamView ram_;
    Panel &panel_;
    DeviceLog log_;
    RegisterFile regs_;
    Panel::Picture picture_{};
    Scanned scanned_;
    Scheduler::EventId frame_event_ = 0;  // 0 while no frame runs
    Time frame_end_ = 0, frame_length_ = 0;
    std::uint32_t frame_lines_ = 0;
};

}  // namespace tarvo
