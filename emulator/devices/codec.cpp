#include "devices/codec.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "board.h"
#include "devices/iis.h"
#include "devices/ports.h"

namespace tarvo {

namespace {

constexpr unsigned kDeviceAddress = 0x05;
constexpr unsigned kTypeData0 = 0, kTypeData1 = 1, kTypeStatus = 2;
constexpr std::uint8_t kStatus1Select = 0x80, kStatus0Reset = 0x40;
constexpr unsigned kVolumeSilent = 63;
constexpr std::int32_t kUnityGain = 65536;

std::string hex8(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xffu);
    return text;
}

// Volume register 0 and 1: 0 dB; then one dB per step down to -61 dB at 62; 63 is silent.
std::array<std::int32_t, 64> gain_table() {
    std::array<std::int32_t, 64> table{};
    for (unsigned n = 0; n < kVolumeSilent; ++n) {
        double db = n <= 1 ? 0.0 : -static_cast<double>(n - 1);
        table[n] = static_cast<std::int32_t>(std::lround(kUnityGain * std::pow(10.0, db / 20.0)));
    }
    return table;
}

std::int16_t scaled(std::int16_t sample, std::int32_t gain) {
    return static_cast<std::int16_t>((std::int32_t{sample} * gain + kUnityGain / 2) >> 16);
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const L3Byte &byte) {
    return out << (byte.mode == L3Mode::Address ? "A " : "D ") << hex8(byte.value);
}

Codec::Codec(Board &board) : board_(board) {
    board_.ports().on_write([this](Port port) { on_port_write(port); });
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

std::int32_t Codec::gain(unsigned volume) {
    static const std::array<std::int32_t, 64> table = gain_table();
    return table.at(volume & 63u);
}

unsigned Codec::system_clock_fs() const {
    constexpr unsigned kByCode[4] = {512, 384, 256, 0};
    return kByCode[(regs_.status0 >> 4) & 3u];
}

void Codec::warn_once(const std::string &message) {
    if (warned_.insert(message).second)
        board_.warn(message);
}

// ---- L3 -----------------------------------------------------------------------------------------

void Codec::on_port_write(Port port) {
    if (port != Port::A && port != Port::B)
        return;
    Ports &ports = board_.ports();
    if (!ports.is_output(Port::A, 9) || !ports.is_output(Port::B, 4) || !ports.is_output(Port::B, 5)) {
        if (bits_)
            drop_partial_byte("an L3 pin stopped being an output");
        lines_.reset();
        return;
    }
    Lines now{ports.level(Port::A, 9), ports.level(Port::B, 4), ports.level(Port::B, 5)};
    if (!lines_) {
        lines_ = now;
        return;
    }
    Lines before = *lines_;
    lines_ = now;
    if (now.mode != before.mode) {
        if (bits_)
            drop_partial_byte("L3MODE changed");
        return;
    }
    if (now.clock && !before.clock)
        take_bit(now.data, now.mode);
}

void Codec::drop_partial_byte(const std::string &why) {
    warn_once("codec: " + why + " after " + std::to_string(bits_) + " bits of an L3 byte; the partial byte is dropped");
    bits_ = 0;
    shift_ = 0;
}

void Codec::take_bit(bool data, bool mode) {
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
    board_.iis().catch_up();
    received_.push_back({mode, value});
    if (mode == L3Mode::Address) {
        address_ = value;
        return;
    }
    if (!address_) {
        warn_once("codec: L3 data byte " + hex8(value) + " with no address byte before it; ignored");
        return;
    }
    if ((*address_ >> 2) != kDeviceAddress)
        return;
    switch (*address_ & 3u) {
    case kTypeData0: write_data0(value); break;
    case kTypeStatus: write_status(value); break;
    case kTypeData1: warn_once("codec: DATA1 (peak-level read-back) is not modelled; data bytes ignored"); break;
    default: warn_once("codec: address type 11 is unused; data bytes ignored"); break;
    }
}

void Codec::write_status(std::uint8_t value) {
    if (value & kStatus1Select) {
        regs_.status1 = value & 0x7f;
        return;
    }
    if (value & kStatus0Reset) {
        regs_ = Registers{};
        extended_address_.reset();
    }
    regs_.status0 = value & 0x7f;
}

// By the top bits: 00 volume, 01 tone, 10 misc, 110 extended address, 111 extended data.
void Codec::write_data0(std::uint8_t value) {
    switch (value >> 6) {
    case 0: regs_.volume = value & 0x3f; return;
    case 1: regs_.tone = value & 0x3f; return;
    case 2: regs_.misc = value & 0x3f; return;
    default: break;
    }
    if (!(value & 0x20)) {
        extended_address_ = value & 7u;
        return;
    }
    if (!extended_address_) {
        warn_once("codec: extended data byte " + hex8(value) + " with no extended address before it; ignored");
        return;
    }
    regs_.extended[*extended_address_] = value & 0x1f;
}

// ---- IIS ----------------------------------------------------------------------------------------

void Codec::check_stream(const IisStream &stream) {
    unsigned fs = system_clock_fs();
    if (std::abs(stream.system_clock_fs - fs) > 1e-9)
        warn_once("codec: the IIS gives a system clock of " + std::to_string(stream.system_clock_fs) +
                  " fs but status 0 sets " + (fs ? std::to_string(fs) + " fs" : std::string("a reserved SC")) +
                  "; played as it is");
    unsigned wanted = stream.msb_justified ? 4 : 0;
    if (input_format() != wanted)
        warn_once("codec: the IIS sends " + std::string(stream.msb_justified ? "MSB-justified" : "IIS-bus") +
                  " format but status 0 sets input format " + std::to_string(input_format()) + "; played as it is");
}

void Codec::play(std::span<const StereoFrame> frames, const IisStream &stream) {
    check_stream(stream);
    std::int32_t g = dac_powered() && !muted() ? gain(regs_.volume) : 0;
    output_.resize(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        output_[k] = {scaled(frames[k].left, g), scaled(frames[k].right, g)};
    board_.sound().play(output_, stream.rate);
}

StereoFrame Codec::capture() {
    if (!adc_powered() || !adc_source_)
        return {};
    return adc_source_();
}

}  // namespace tarvo
