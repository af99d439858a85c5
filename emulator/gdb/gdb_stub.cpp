#include "gdb/gdb_stub.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "gdb/gdb_connection.h"

namespace tarvo {

namespace {

constexpr unsigned kSigInt = 2, kSigTrap = 5, kSigAbrt = 6;

// The largest packet the stub takes (hex, as the protocol writes it); memory replies are cut to
// what fits in one.
constexpr std::size_t kPacketSize = 0x1000;
constexpr std::size_t kMaxMemoryReply = kPacketSize / 2;

constexpr Time kRunSlice = 5 * kMillisecond;

// r0-r15, then cpsr: the order of the target description and of the g packet.
constexpr unsigned kCpsr = 16, kRegisterCount = 17;

constexpr std::string_view kTargetXml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>armv4t</architecture>
  <feature name="org.gnu.gdb.arm.core">
    <reg name="r0" bitsize="32" type="uint32"/>
    <reg name="r1" bitsize="32" type="uint32"/>
    <reg name="r2" bitsize="32" type="uint32"/>
    <reg name="r3" bitsize="32" type="uint32"/>
    <reg name="r4" bitsize="32" type="uint32"/>
    <reg name="r5" bitsize="32" type="uint32"/>
    <reg name="r6" bitsize="32" type="uint32"/>
    <reg name="r7" bitsize="32" type="uint32"/>
    <reg name="r8" bitsize="32" type="uint32"/>
    <reg name="r9" bitsize="32" type="uint32"/>
    <reg name="r10" bitsize="32" type="uint32"/>
    <reg name="r11" bitsize="32" type="uint32"/>
    <reg name="r12" bitsize="32" type="uint32"/>
    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="cpsr" bitsize="32"/>
  </feature>
</target>
)";
// qXfer replies are binary data, in which these bytes would need escaping.
static_assert(kTargetXml.find_first_of("$#}*") == std::string_view::npos);

// The chip registers and the external devices: reached through the bus, never as memory.
constexpr std::uint64_t kDeviceBase = 0x01c00000, kDeviceEnd = 0x0c000000;

// ---- Hex text ------------------------------------------------------------------------------

// A number written most significant digit first, as addresses and lengths are.
std::optional<std::uint32_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        auto d = hex_digit(c);
        if (!d)
            return std::nullopt;
        value = value << 4 | *d;
    }
    return value;
}

std::string to_hex(const std::vector<std::uint8_t> &bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < text.size(); k += 2) {
        auto high = hex_digit(text[k]), low = hex_digit(text[k + 1]);
        if (!high || !low)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

std::vector<std::uint8_t> le_bytes(std::uint32_t value, unsigned size = 4) {
    std::vector<std::uint8_t> bytes;
    for (unsigned k = 0; k < size; ++k)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return bytes;
}

std::uint32_t from_le(const std::uint8_t *bytes, unsigned size) {
    std::uint32_t value = 0;
    for (unsigned k = 0; k < size; ++k)
        value |= std::uint32_t{bytes[k]} << (8 * k);
    return value;
}

// The data of an X packet: `}` escapes the next byte, XORed with 0x20.
std::vector<std::uint8_t> unescape(std::string_view data) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < data.size(); ++k) {
        if (data[k] == '}' && k + 1 < data.size())
            bytes.push_back(static_cast<std::uint8_t>(data[++k] ^ 0x20));
        else
            bytes.push_back(static_cast<std::uint8_t>(data[k]));
    }
    return bytes;
}

// `addr,length` as in m, M, X and Z packets.
struct Range {
    std::uint32_t address, length;
};

std::optional<Range> parse_range(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto address = parse_number(text.substr(0, comma));
    auto length = parse_number(text.substr(comma + 1));
    if (!address || !length || std::uint64_t{*address} + *length > (std::uint64_t{1} << 32))
        return std::nullopt;
    return Range{*address, *length};
}

// The answer to qXfer:features:read:ANNEX:offset,length: `m` and a piece of the document, or
// `l` and its last piece.
std::string target_description(std::string_view request) {
    auto colon = request.find(':');
    if (colon == std::string_view::npos || request.substr(0, colon) != "target.xml")
        return "E00";
    auto range = parse_range(request.substr(colon + 1));
    if (!range)
        return "E01";
    std::string_view piece = kTargetXml.substr(std::min<std::size_t>(range->address, kTargetXml.size()), range->length);
    bool last = range->address + piece.size() >= kTargetXml.size();
    return (last ? "l" : "m") + std::string(piece);
}

// ---- Target memory -------------------------------------------------------------------------

bool in_device_space(std::uint64_t address) { return address >= kDeviceBase && address < kDeviceEnd; }

// The widest naturally aligned bus access at `address` that fits in `remaining` bytes.
unsigned bus_access_size(std::uint64_t address, std::uint64_t remaining) {
    if (address % 4 == 0 && remaining >= 4)
        return 4;
    if (address % 2 == 0 && remaining >= 2)
        return 2;
    return 1;
}

// The end of the stretch of plain memory (or of the addresses with nothing behind them) that
// starts at `address`, within `end`.
std::uint64_t memory_stretch_end(std::uint64_t address, std::uint64_t end) {
    return address < kDeviceBase ? std::min(end, kDeviceBase) : end;
}

// Visits [address, address + count) in pieces: `bus(address, size)` for each access to the
// device space, `memory(address, count)` for each stretch of memory. Stops at the first piece
// that fails.
template <typename Bus, typename Memory>
bool for_each_piece(std::uint32_t address, std::size_t count, Bus bus, Memory memory) {
    std::uint64_t at = address, end = std::uint64_t{address} + count;
    while (at < end) {
        if (in_device_space(at)) {
            unsigned size = bus_access_size(at, end - at);
            bus(static_cast<std::uint32_t>(at), size);
            at += size;
        } else {
            std::uint64_t stop = memory_stretch_end(at, end);
            if (!memory(static_cast<std::uint32_t>(at), static_cast<std::size_t>(stop - at)))
                return false;
            at = stop;
        }
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> read_target(Board &board, std::uint32_t address, std::size_t count) {
    std::vector<std::uint8_t> out;
    bool ok = for_each_piece(
        address, count,
        [&](std::uint32_t at, unsigned size) {
            auto bytes = le_bytes(board.device_read(at, size), size);
            out.insert(out.end(), bytes.begin(), bytes.end());
        },
        [&](std::uint32_t at, std::size_t n) {
            try {
                auto bytes = board.read_bytes(at, n);
                out.insert(out.end(), bytes.begin(), bytes.end());
                return true;
            } catch (const std::out_of_range &) {
                return false;
            }
        });
    if (!ok)
        return std::nullopt;
    return out;
}

bool write_target(Board &board, std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
    auto data = [&](std::uint32_t at) { return bytes.data() + (at - address); };
    return for_each_piece(
        address, bytes.size(),
        [&](std::uint32_t at, unsigned size) { board.device_write(at, from_le(data(at), size), size); },
        [&](std::uint32_t at, std::size_t n) {
            try {
                board.write_bytes(at, std::vector<std::uint8_t>(data(at), data(at) + n));
            } catch (const std::out_of_range &) {
                return false;
            }
            // Code may have been written: drop what the CPU engine translated from there.
            uc_ctl_remove_cache(board.cpu().engine(), at, std::uint64_t{at} + n);
            return true;
        });
}

// ---- Registers -----------------------------------------------------------------------------

std::uint32_t register_value(Cpu &cpu, unsigned n) { return n == kCpsr ? cpu.cpsr() : cpu.r(n); }

void set_register(Cpu &cpu, unsigned n, std::uint32_t value) {
    if (n == kCpsr)
        cpu.set_cpsr(value);
    else
        cpu.set_r(n, value);
}

}  // namespace

GdbStub::GdbStub(Board &board, Time end, std::function<bool()> interrupted)
    : board_(board), end_(end), interrupted_(std::move(interrupted)), last_signal_(kSigTrap) {}

std::optional<std::string> GdbStub::handle(std::string_view packet) {
    if (packet.empty())
        return "";
    std::string_view args = packet.substr(1);
    switch (packet[0]) {
    case '?': return stop_reply(last_signal_);
    case 'g': return read_registers();
    case 'G': return write_registers(args);
    case 'p': return read_register(args);
    case 'P': return write_register(args);
    case 'm': return read_memory(args);
    case 'M': return write_memory(args, false);
    case 'X': return write_memory(args, true);
    case 'Z': return breakpoint(args, true);
    case 'z': return breakpoint(args, false);
    case 'c':
    case 'C':
    case 's':
    case 'S': return resume(packet);
    case 'H':
    case 'T': return "OK";  // the one thread is always there and always current
    case 'q': return query(packet);
    case 'v': return packet.starts_with("vKill") ? end_session(GdbEnding::Killed, "OK") : "";
    case 'D': return end_session(GdbEnding::Detached, "OK");
    case 'k': end_session(GdbEnding::Killed, ""); return std::nullopt;
    default: return "";
    }
}

std::string GdbStub::query(std::string_view packet) {
    if (packet.starts_with("qSupported")) {
        char reply[48];
        std::snprintf(reply, sizeof reply, "PacketSize=%zx;qXfer:features:read+", kPacketSize);
        return reply;
    }
    constexpr std::string_view kFeatures = "qXfer:features:read:";
    if (packet.starts_with(kFeatures))
        return target_description(packet.substr(kFeatures.size()));
    if (packet.starts_with("qAttached"))
        return "0";
    if (packet == "qC")
        return "QC1";
    if (packet == "qfThreadInfo")
        return "m1";
    if (packet == "qsThreadInfo")
        return "l";
    if (packet.starts_with("qSymbol"))
        return "OK";
    return "";
}

std::string GdbStub::read_registers() {
    std::string text;
    for (unsigned n = 0; n < kRegisterCount; ++n)
        text += to_hex(le_bytes(register_value(board_.cpu(), n)));
    return text;
}

std::string GdbStub::write_registers(std::string_view hex) {
    auto bytes = from_hex(hex);
    if (!bytes || bytes->size() != 4 * kRegisterCount)
        return "E01";
    // The status word first: its mode selects the bank the other registers are written to.
    set_register(board_.cpu(), kCpsr, from_le(bytes->data() + 4 * kCpsr, 4));
    for (unsigned n = 0; n < kCpsr; ++n)
        set_register(board_.cpu(), n, from_le(bytes->data() + 4 * n, 4));
    return "OK";
}

std::string GdbStub::read_register(std::string_view number) {
    auto n = parse_number(number);
    if (!n || *n >= kRegisterCount)
        return "E01";
    return to_hex(le_bytes(register_value(board_.cpu(), *n)));
}

std::string GdbStub::write_register(std::string_view assignment) {
    auto equals = assignment.find('=');
    auto n = parse_number(assignment.substr(0, equals));
    if (equals == std::string_view::npos || !n || *n >= kRegisterCount)
        return "E01";
    auto bytes = from_hex(assignment.substr(equals + 1));
    if (!bytes || bytes->size() != 4)
        return "E01";
    set_register(board_.cpu(), *n, from_le(bytes->data(), 4));
    return "OK";
}

std::string GdbStub::read_memory(std::string_view range_text) {
    auto range = parse_range(range_text);
    if (!range)
        return "E01";
    auto bytes = read_target(board_, range->address, std::min<std::size_t>(range->length, kMaxMemoryReply));
    return bytes ? to_hex(*bytes) : "E01";
}

// M addr,length:hex and X addr,length:binary.
std::string GdbStub::write_memory(std::string_view packet, bool binary) {
    auto colon = packet.find(':');
    auto range = parse_range(packet.substr(0, colon));
    if (colon == std::string_view::npos || !range)
        return "E01";
    std::string_view data = packet.substr(colon + 1);
    auto bytes = binary ? std::optional(unescape(data)) : from_hex(data);
    if (!bytes || bytes->size() != range->length)
        return "E01";
    return write_target(board_, range->address, *bytes) ? "OK" : "E01";
}

// Z0/z0 software and Z1/z1 hardware breakpoints are the same thing here: the emulator stops
// before executing the address. Watchpoints are not offered.
std::string GdbStub::breakpoint(std::string_view packet, bool on) {
    if (packet.size() < 2 || (packet[0] != '0' && packet[0] != '1') || packet[1] != ',')
        return "";
    auto range = parse_range(packet.substr(2));  // addr,kind
    if (!range)
        return "E01";
    board_.set_breakpoint(range->address, on);
    return "OK";
}

// c [addr], s [addr], C sig[;addr], S sig[;addr]: the signal is not delivered (the board has none).
std::string GdbStub::resume(std::string_view packet) {
    char action = packet[0];
    std::string_view address = packet.substr(1);
    if (action == 'C' || action == 'S') {
        auto semicolon = address.find(';');
        address = semicolon == std::string_view::npos ? std::string_view() : address.substr(semicolon + 1);
    }
    if (!address.empty()) {
        auto pc = parse_number(address);
        if (!pc)
            return "E01";
        board_.cpu().set_pc(*pc);
    }
    if (action == 's' || action == 'S') {
        board_.step();
        return stop_reply(kSigTrap);
    }
    return run_until_stop();
}

std::string GdbStub::run_until_stop() {
    const bool fatal_before = board_.fatal_entered();
    for (;;) {
        if (board_.now() >= end_)
            return end_session(GdbEnding::RunEnded, "W00");
        Stop stop = board_.run_for(std::min(kRunSlice, end_ - board_.now()));
        if (stop == Stop::Breakpoint)
            return stop_reply(kSigTrap);
        if (stop == Stop::Halted || (board_.fatal_entered() && !fatal_before))
            return stop_reply(kSigAbrt);
        if (interrupted_())
            return stop_reply(kSigInt);
    }
}

// T with the signal and the registers the debugger wants first: sp, lr and pc.
std::string GdbStub::stop_reply(unsigned signal) {
    last_signal_ = signal;
    char text[8];
    std::snprintf(text, sizeof text, "T%02x", signal);
    std::string reply = text;
    for (unsigned n : {13u, 14u, 15u}) {
        std::snprintf(text, sizeof text, "%02x:", n);
        reply += text + to_hex(le_bytes(board_.cpu().r(n))) + ";";
    }
    return reply;
}

std::string GdbStub::end_session(GdbEnding ending, std::string reply) {
    ending_ = ending;
    return reply;
}

GdbEnding serve_gdb(Board &board, Time end, GdbConnection &connection) {
    GdbStub stub(board, end, [&connection] { return connection.interrupt_requested(); });
    while (auto packet = connection.receive()) {
        if (auto reply = stub.handle(*packet))
            connection.send(*reply);
        if (auto ending = stub.ending())
            return *ending;
    }
    return GdbEnding::Killed;
}

}  // namespace tarvo
