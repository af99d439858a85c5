// Probes for the audio drivers: an interrupt handler that sets the codec's volume, as the
// push-button handler does, to collide with an operation of the main flow.
#include "s3c44b0x.h"
#include "uda1341ts.h"

volatile uint8 tb_audio_irq_volume;
volatile uint32 tb_audio_irq_count;

// Timer 0's slot: sets the volume to tb_audio_irq_volume and acknowledges.
extern "C" void __attribute__((interrupt("IRQ"))) tb_audio_irq_setvol(void) {
    uda1341ts_setvol(tb_audio_irq_volume);
    tb_audio_irq_count = tb_audio_irq_count + 1;
    I_ISPC = BIT_TIMER0;
}
