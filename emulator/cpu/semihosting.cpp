/*
 * Answers a firmware SWI as a host service when its encoding, read back from RAM, carries the
 * semihosting number, and leaves any other SWI to the firmware. claim() makes that test and hands
 * r0 and r1 to serve(), which works through the Host callbacks. Guest pointers pass through ram_
 * before use, and a bad one ends in bad_pointer(). SYS_READC can ask for a retry; the other
 * operations finish in one call.
 */
#include "cpu/semihosting.h"

#include <cstring>
#include <string>

#include "core/hex.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kArmSwi = 0x123456, kThumbSwi = 0xab;
constexpr std::uint32_t kFailed = 0xffffffff;  // -1

enum Operation : std::uint32_t {
    SYS_WRITEC = 0x03,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READC = 0x07,
    SYS_CLOCK = 0x10,
    SYS_TIME = 0x11,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
};

constexpr std::uint32_t kStdout = 1, kStderr = 2;

}  // namespace

Semihosting::Semihosting(Cpu &cpu, RamView ram, const Scheduler &clock, Host host, DeviceLog log)
    : cpu_(cpu), ram_(ram), clock_(clock), host_(std::move(host)), log_(std::move(log)) {}

bool Semihosting::is_semihosting_call(std::uint32_t address, bool thumb) const {
    // Only the firmware in RAM asks the host: the monitor in ROM never does.
    const std::uint8_t *code = ram_.at(address, thumb ? 2 : 4);
    if (!code)
        return false;
    // Only the number is compared, so the caller must already know that an SWI stands at this
    // address.
    if (thumb)
        return code[0] == kThumbSwi;
    // RAM holds the instruction little-endian: the bytes 56 34 12 ef give 0x123456, and the top
    // byte, condition and opcode, is left out.
    return (code[0] | code[1] << 8 | code[2] << 16) == kArmSwi;
}

SwiClaim Semihosting::claim(std::uint32_t address, bool thumb) {
    if (!is_semihosting_call(address, thumb))
        return SwiClaim::Firmware;
    return serve(cpu_.r(0), cpu_.r(1));
}

SwiClaim Semihosting::serve(std::uint32_t operation, std::uint32_t argument) {
    switch (operation) {
    case SYS_WRITEC:
        // r1 holds the character's address, not the character.
        if (const std::uint8_t *c = ram_.at(argument))
            host_.write({reinterpret_cast<const char *>(c), 1});
        else
            bad_pointer("SYS_WRITEC", argument);
        break;
    case SYS_WRITE0:
        if (auto text = string_at(argument))
            host_.write(*text);
        else
            bad_pointer("SYS_WRITE0", argument);
        break;
    case SYS_WRITE:
        write(argument);
        break;
    case SYS_READC:
        // On Retry r0 must stay untouched: it still holds the operation number that the repeated
        // SWI will be decoded by.
        if (auto byte = host_.read_byte())
            set_result(*byte);
        else
            return SwiClaim::Retry;
        break;
    case SYS_CLOCK:
        // Whole units, rounded down: at 1234 ms of board time this gives 123 and SYS_TIME gives 1.
        set_result(static_cast<std::uint32_t>(clock_.now() / (10 * kMillisecond)));
        break;
    case SYS_TIME:
        set_result(static_cast<std::uint32_t>(clock_.now() / kSecond));
        break;
    case SYS_EXIT:
        host_.exit(argument == kAdpStoppedApplicationExit ? 0 : 1);
        break;
    case SYS_EXIT_EXTENDED:
        exit_extended(argument);
        break;
    default:
        log_.warn_once("operation " + hex(operation), "operation " + hex(operation) + " is not served: it returns -1",
                       LogKind::NotModelled);
        set_result(kFailed);
        break;
    }
    return SwiClaim::Done;
}

std::optional<std::uint32_t> Semihosting::word_at(std::uint32_t address) const {
    const std::uint8_t *p = ram_.at(address, 4);
    if (!p)
        return std::nullopt;
    std::uint32_t word;
    // Copying lets a parameter block lie at an unaligned address.
    std::memcpy(&word, p, 4);
    return word;
}

// The string must end within RAM.
std::optional<std::string_view> Semihosting::string_at(std::uint32_t address) const {
    const std::uint8_t *start = ram_.at(address);
    if (!start)
        return std::nullopt;
    // Bounds the search to the bytes from `start` to the end of RAM, so a missing terminator
    // cannot lead past it.
    std::size_t room = ram_.bytes.size() - static_cast<std::size_t>(start - ram_.bytes.data());
    const void *nul = std::memchr(start, 0, room);
    if (!nul)
        return std::nullopt;
    // The view leaves out the NUL and points straight into RAM, so it must be used before the
    // firmware runs on.
    return std::string_view(reinterpret_cast<const char *>(start),
                            static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - start));
}

// Block: handle, data, length. The result is the count of bytes not written.
void Semihosting::write(std::uint32_t block) {
    auto handle = word_at(block), data = word_at(block + 4), length = word_at(block + 8);
    if (!handle || !data || !length)
        return bad_pointer("SYS_WRITE", block);
    const std::uint8_t *bytes = ram_.at(*data, *length);
    // An empty write may carry any data pointer.
    if (!bytes && *length != 0)
        return bad_pointer("SYS_WRITE", *data);
    // Tested after the pointers, so a bad pointer returns -1 whatever the handle.
    if (*handle != kStdout && *handle != kStderr) {
        log_.warn_once("handle",
                       "SYS_WRITE to handle " + std::to_string(*handle) + ": only 1 and 2, the console, are served",
                       LogKind::NotModelled);
        return set_result(*length);
    }
    host_.write({reinterpret_cast<const char *>(bytes), *length});
    set_result(0);
}

// Block: reason, status.
void Semihosting::exit_extended(std::uint32_t block) {
    auto reason = word_at(block), status = word_at(block + 4);
    if (!reason || !status)
        return bad_pointer("SYS_EXIT_EXTENDED", block);
    // An abnormal reason ends the run with 1, even if the block's status is 0.
    host_.exit(*reason == kAdpStoppedApplicationExit ? *status : 1);
}

void Semihosting::bad_pointer(const char *operation, std::uint32_t address) {
    // The key names the operation without the address, so all bad pointers given to one operation
    // share it.
    log_.warn_once(std::string("pointer ") + operation,
                   std::string(operation) + " given " + hex(address) + ", which is not in RAM: it returns -1");
    set_result(kFailed);
}

}  // namespace tarvo
