// The board's UDA1341TS codec, and the L3 bus that controls it, decoded from the port pins.
//
// L3 (L3DATA PA9, L3MODE PB4, L3CLOCK PB5), decoded while all three pins are outputs, from the
// levels the port model gives after each write: one bit from L3DATA on each rising edge of
// L3CLOCK, least significant bit first; eight bits make a byte, an address byte if L3MODE was
// low during it, a data byte if high. An address byte 000101xx selects the codec and the type of
// the data that follows (00 DATA0, 01 DATA1, 10 STATUS); any other address deselects it, and the
// data bytes that follow are not for it. Protocol breaks are warned about and not guessed at:
// L3MODE changing in the middle of a byte drops the partial byte; a data byte with no address
// byte before it, or an extended-data byte with no extended address, is ignored. A rising
// L3CLOCK edge in the same port write as an L3MODE change carries no bit (no set-up time).
//
// Registers: status 0 (reset, system clock SC, input format IF, DC filter), status 1 (gain
// switches, polarities, double speed, converter power), and in DATA0 the volume, tone and misc
// (peak position, de-emphasis, mute, mode) registers and the eight 5-bit extended registers
// (EA selects one, ED writes it). The reset bit of status 0 puts every register back to its
// reset state: SC 512 fs, IIS-bus input format, 0 dB, not muted, flat, both converters powered
// (the manual's power-on values were not at hand; the firmware sets all it relies on).
//
// Sound: each frame the IIS delivers becomes silence unless the DAC is powered and not muted;
// then both channels are scaled by the volume register: 0 and 1 are 0 dB, n = 2..62 is
// -(n - 1) dB, 63 is silence; rounded to the nearest step of the 16-bit output. A stream whose
// system clock (CODECLK / fs) or serial format disagrees with status 0 is warned about once and
// played as it is. The ADC side gives silence, or the frames of a source a test sets.
// Not modelled: tone, de-emphasis, DC filter, gain switches, polarity, double speed, the mixer
// and its extended registers (stored only), and the DATA1 peak-level read-back.
//
// The codec sits on no bus address: the firmware reaches it through the L3 pins only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/log.h"
#include "core/state_io.h"
#include "devices/ports.h"
#include "devices/sound_output.h"

namespace tarvo {

class Iis;

enum class L3Mode : std::uint8_t { Address, Data };

struct L3Byte {
    L3Mode mode;
    std::uint8_t value;
    bool operator==(const L3Byte &) const = default;
    TARVO_STATE_FIELDS(mode, value)
};
// "A 0x14", "D 0x84": for test failure messages.
std::ostream &operator<<(std::ostream &out, const L3Byte &byte);

// What the IIS sends the codec: its frame rate, the codec clock in multiples of the frame rate,
// and its serial format.
struct IisStream {
    std::uint32_t rate;
    double system_clock_fs;
    bool msb_justified;
};

class Codec : public Part {
public:
    // L3 comes in on PA9, PB4 and PB5 of `ports`; frames come from `iis`, which it lets catch
    // up before a setting changes; the sound goes to `output`.
    Codec(Ports &ports, Iis &iis, SoundOutput &output, DeviceLog log);
    std::string_view name() const override { return "UDA1341TS codec"; }
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;

    // ---- Observation ----------------------------------------------------------------------
    // Every whole byte seen on L3 since reset, in order, whichever device it was for.
    const std::vector<L3Byte> &received() const { return received_; }
    unsigned volume() const { return regs_.volume; }  // the volume register, 0 = loudest
    bool muted() const { return regs_.misc & kMiscMute; }
    bool dac_powered() const { return regs_.status1 & kPowerDac; }
    bool adc_powered() const { return regs_.status1 & kPowerAdc; }
    unsigned system_clock_fs() const;  // 512, 384, 256, or 0 if SC is reserved
    unsigned input_format() const { return (regs_.status0 >> 1) & 7u; }
    std::uint8_t extended(unsigned n) const { return regs_.extended.at(n); }
    // The output level of a full-scale gain of 65536 at a volume register value.
    static std::int32_t gain(unsigned volume);

    // ---- IIS side -------------------------------------------------------------------------
    void play(std::span<const StereoFrame> frames, const IisStream &stream);
    // One frame from the ADC for the IIS receiver.
    StereoFrame capture();
    void set_adc_source(std::function<StereoFrame()> source) { adc_source_ = std::move(source); }

private:
    static constexpr std::uint8_t kMiscMute = 1u << 2;
    static constexpr std::uint8_t kPowerDac = 1u << 0, kPowerAdc = 1u << 1;

    struct Registers {
        std::uint8_t status0 = 0x00;  // SC 512 fs, IIS-bus format, DC filter off
        std::uint8_t status1 = kPowerDac | kPowerAdc;
        std::uint8_t volume = 0, tone = 0, misc = 0;
        std::array<std::uint8_t, 8> extended{};
        TARVO_STATE_FIELDS(status0, status1, volume, tone, misc, extended)
    };
    struct Lines {
        bool data, mode, clock;
        TARVO_STATE_FIELDS(data, mode, clock)
    };

    void on_port_write(Port port);
    void take_bit(bool data, bool mode);
    void take_byte(L3Mode mode, std::uint8_t value);
    void drop_partial_byte(const std::string &why);
    void write_status(std::uint8_t value);
    void write_data0(std::uint8_t value);
    void check_stream(const IisStream &stream);

    Ports &ports_;
    Iis &iis_;
    SoundOutput &output_;
    DeviceLog log_;
    Registers regs_;
    std::optional<Lines> lines_;  // while all three L3 pins are outputs
    unsigned bits_ = 0;           // of the byte in progress
    std::uint8_t shift_ = 0;
    std::optional<std::uint8_t> address_;  // the last address byte
    std::optional<unsigned> extended_address_;
    std::vector<L3Byte> received_;
    std::vector<StereoFrame> played_;  // the frames of the last play(), after volume and mute
    std::function<StereoFrame()> adc_source_;
};

}  // namespace tarvo
