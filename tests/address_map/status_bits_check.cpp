// The processor's modes and status bits as the firmware's system.h names them must be the ones
// the emulator's core uses: checked when the cross-check compiles. system.h is compiled here on
// its own, since its sleep() would clash with the host's.
#include "system.h"

#include "cpu/psr.h"

namespace tarvo::psr {

static_assert(USRMODE == kUsr, "USRMODE");
static_assert(FIQMODE == kFiq, "FIQMODE");
static_assert(IRQMODE == kIrq, "IRQMODE");
static_assert(SVCMODE == kSvc, "SVCMODE");
static_assert(ABTMODE == kAbt, "ABTMODE");
static_assert(UNDMODE == kUnd, "UNDMODE");
static_assert(SYSMODE == kSys, "SYSMODE");
static_assert(MODEMASK == kModeMask, "MODEMASK");
static_assert(CPSR_IRQ_DISABLED == kI, "CPSR_IRQ_DISABLED");
static_assert(CPSR_FIQ_DISABLED == kF, "CPSR_FIQ_DISABLED");
static_assert(CPSR_THUMB == kT, "CPSR_THUMB");

}  // namespace tarvo::psr
