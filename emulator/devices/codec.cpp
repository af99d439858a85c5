/*
 * Decodes a three-wire serial control link from port writes and applies the resulting settings to
 * the sound passing through. Pin levels become clock edges, bits, then bytes; an address byte
 * selects where the data bytes after it go, and these update the registers. Playback reads those
 * registers for each batch of frames, so pending frames are caught up before a byte takes effect.
 * Format mismatches are only warned about and never alter the samples.
 */
#include "devices/codec.h"

#include <cmath>
#include <ostream>

#include "core/hex.h"
#include "devices/iis.h"

namespace tarvo {

namespace {

constexpr unsigned kDeviceAddress = 0x05;
constexpr unsigned kTypeData0 = 0, kTypeData1 = 1, kTypeStatus = 2;
constexpr std::uint8_t kStatus1Select = 0x80, kStatus0Reset = 0x40;
constexpr unsigned kVolumeSilent = 63;
constexpr std::int32_t kUnityGain = 65536;

// Volume register 0 and 1: 0 dB; then one dB per step down to -61 dB at 62; 63 is silent.
std::array<std::int32_t, 64> gain_table() {
    // Entry 63 keeps its initial zero because the loop stops before it. Example: n = 7 gives -6
    // dB, stored as 32846.
    std::array<std::int32_t, 64> table{};
    for (unsigned n = 0; n < kVolumeSilent; ++n) {
        double db = n <= 1 ? 0.0 : -static_cast<double>(n - 1);
        table[n] = static_cast<std::int32_t>(std::lround(kUnityGain * std::pow(10.0, db / 20.0)));
    }
    return table;
}

std::int16_t scaled(std::int16_t sample, std::int32_t gain) {
    // The gain has 16 fraction bits, and adding half a unit rounds to nearest. Gains must not
    // exceed 65536: at that limit even -32768 still fits the 32-bit product. Example: 100 at gain
    // 32846 gives 50.
    return static_cast<std::int16_t>((std::int32_t{sample} * gain + kUnityGain / 2) >> 16);
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const L3Byte &byte) {
    return out << (byte.mode == L3Mode::Address ? "A " : "D ") << hex(byte.value, 2);
}

Codec::Codec(Ports &ports, Iis &iis, SoundOutput &output, DeviceLog log)
    : ports_(ports), iis_(iis), output_(output), log_(std::move(log)) {
    // The callback captures this object, so it must stay at its address while the ports can call
    // it.
    ports_.on_write([this](Port port) { on_port_write(port); });
}

void Codec::reset() {
    regs_ = Registers{};
    lines_.reset();
    bits_ = 0;
    shift_ = 0;
    address_.reset();
    extended_address_.reset();
    received_.clear();
}

void Codec::save(StateWriter &out) const {
    out(regs_, lines_, bits_, shift_, address_, extended_address_, received_, played_);
}

void Codec::restore(StateReader &in) {
    in(regs_, lines_, bits_, shift_, address_, extended_address_, received_, played_);
    // A bit count of 8 or more would shift past the byte in take_bit, and the extended address
    // indexes an array unchecked in write_data0.
    in.require(bits_ < 8 && (!extended_address_ || *extended_address_ < regs_.extended.size()),
               "an L3 byte or register that cannot be");
}

std::int32_t Codec::gain(unsigned volume) {
    static const std::array<std::int32_t, 64> table = gain_table();
    return table.at(volume & 63u);
}

unsigned Codec::system_clock_fs() const {
    constexpr unsigned kByCode[4] = {512, 384, 256, 0};
    return kByCode[(regs_.status0 >> 4) & 3u];
}

// ---- L3 -----------------------------------------------------------------------------------------

void Codec::on_port_write(Port port) {
    if (port != Port::A && port != Port::B)
        return;
    // The link is followed only while all three pins are outputs. Forgetting the levels makes the
    // next valid write a fresh baseline, so no false edge is seen.
    if (!ports_.is_output(Port::A, 9) || !ports_.is_output(Port::B, 4) || !ports_.is_output(Port::B, 5)) {
        if (bits_)
            drop_partial_byte("an L3 pin stopped being an output");
        lines_.reset();
        return;
    }
    Lines now{ports_.level(Port::A, 9), ports_.level(Port::B, 4), ports_.level(Port::B, 5)};
    if (!lines_) {
        lines_ = now;
        return;
    }
    Lines before = *lines_;
    lines_ = now;
    // A mode change takes precedence: a clock edge in the same write carries no bit.
    if (now.mode != before.mode) {
        if (bits_)
            drop_partial_byte("L3MODE changed");
        return;
    }
    if (now.clock && !before.clock)
        take_bit(now.data, now.mode);
}

void Codec::drop_partial_byte(const std::string &why) {
    log_.warn_once(why, why + " after " + std::to_string(bits_) + " bits of an L3 byte; the partial byte is dropped");
    bits_ = 0;
    shift_ = 0;
}

void Codec::take_bit(bool data, bool mode) {
    // Bits arrive lowest first: 0, 0, 1, 0, 1, 0, 0, 0 builds 0x14, which as an address byte is
    // device 5, type 0.
    shift_ = static_cast<std::uint8_t>(shift_ | (unsigned{data} << bits_));
    if (++bits_ < 8)
        return;
    std::uint8_t value = shift_;
    bits_ = 0;
    shift_ = 0;
    take_byte(mode ? L3Mode::Data : L3Mode::Address, value);
}

void Codec::take_byte(L3Mode mode, std::uint8_t value) {
    // Frames due before this change still play with the settings they were due under.
    iis_.catch_up();
    received_.push_back({mode, value});
    if (mode == L3Mode::Address) {
        // The address stays in force for any number of data bytes, until another address byte or a
        // reset.
        address_ = value;
        return;
    }
    if (!address_) {
        log_.warn_once("no address", "L3 data byte " + hex(value, 2) + " with no address byte before it; ignored");
        return;
    }
    if ((*address_ >> 2) != kDeviceAddress)
        return;
    switch (*address_ & 3u) {
    case kTypeData0:
        write_data0(value);
        break;
    case kTypeStatus:
        write_status(value);
        break;
    case kTypeData1:
        log_.warn_once("data1", "DATA1 (peak-level read-back) is not modelled; data bytes ignored",
                       LogKind::NotModelled);
        break;
    default:
        log_.warn_once("type 11", "address type 11 is unused; data bytes ignored");
        break;
    }
}

void Codec::write_status(std::uint8_t value) {
    if (value & kStatus1Select) {
        regs_.status1 = value & 0x7f;
        return;
    }
    if (value & kStatus0Reset) {
        // Clears status 1, volume and the other settings too, so it must precede the store of
        // status 0 below. The L3 address survives, and further data bytes still arrive here.
        regs_ = Registers{};
        extended_address_.reset();
    }
    regs_.status0 = value & 0x7f;
}

// By the top bits: 00 volume, 01 tone, 10 misc, 110 extended address, 111 extended data.
void Codec::write_data0(std::uint8_t value) {
    switch (value >> 6) {
    case 0:
        regs_.volume = value & 0x3f;
        return;
    case 1:
        regs_.tone = value & 0x3f;
        return;
    case 2:
        regs_.misc = value & 0x3f;
        return;
    default:
        break;
    }
    // Bit 5 tells address from data: 0xC2 selects extended register 2, then 0xE5 stores 5 there.
    // The selection persists for later data bytes.
    if (!(value & 0x20)) {
        extended_address_ = value & 7u;
        return;
    }
    if (!extended_address_) {
        log_.warn_once("no extended address",
                       "extended data byte " + hex(value, 2) + " with no extended address before it; ignored");
        return;
    }
    regs_.extended[*extended_address_] = value & 0x1f;
}

// ---- IIS ----------------------------------------------------------------------------------------

void Codec::check_stream(const IisStream &stream) {
    unsigned fs = system_clock_fs();
    // A reserved code yields fs = 0, which mismatches any nonzero stream clock and so gets its own
    // wording.
    if (std::abs(stream.system_clock_fs - fs) > 1e-9)
        log_.warn_once("system clock", "the IIS gives a system clock of " + std::to_string(stream.system_clock_fs) +
                                           " fs but status 0 sets " +
                                           (fs ? std::to_string(fs) + " fs" : std::string("a reserved SC")) +
                                           "; played as it is");
    unsigned wanted = stream.msb_justified ? 4 : 0;
    if (input_format() != wanted)
        log_.warn_once("format", "the IIS sends " + std::string(stream.msb_justified ? "MSB-justified" : "IIS-bus") +
                                     " format but status 0 sets input format " + std::to_string(input_format()) +
                                     "; played as it is");
}

void Codec::play(std::span<const StereoFrame> frames, const IisStream &stream) {
    check_stream(stream);
    // Muted or powered down, the frames are still sent, as zeros, so the output receives the same
    // number of frames at the same rate.
    std::int32_t g = dac_powered() && !muted() ? gain(regs_.volume) : 0;
    played_.resize(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        played_[k] = {scaled(frames[k].left, g), scaled(frames[k].right, g)};
    output_.play(played_, stream.rate);
}

StereoFrame Codec::capture() {
    // Without a powered ADC or a source, the caller gets a default frame and the source is not
    // called.
    if (!adc_powered() || !adc_source_)
        return {};
    return adc_source_();
}

}  // namespace tarvo
