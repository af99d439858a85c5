// The audio chain on the device rig, wired as on the board: the IIS on its pins, the bridge DMA
// with its interrupt lines into the rig's controller, the codec on the L3 pins and the sound
// output, whose every frame is kept in `heard`. MCLK runs at 64 MHz.
#pragma once

#include <cstring>
#include <vector>

#include "device_rig.h"
#include "devices/bdma.h"
#include "devices/codec.h"
#include "devices/iis.h"
#include "devices/sound_output.h"

namespace tarvo {

class AudioRig {
public:
    AudioRig() {
        rig.attach(map::kIisBase, 0x14, iis);
        rig.attach(map::kBdmaBase, 0x40, bdma);
        iis.connect(bdma, codec);
        sound.set_listener([this](std::int16_t l, std::int16_t r) { heard.push_back({l, r}); });
        rig.run_at_64mhz();
    }

    // Runs the clock forward by `span` and hands over every frame made on the way.
    void advance(Time span) {
        rig.advance(span);
        iis.catch_up();
    }
    void write16(std::uint32_t address, std::uint16_t value) { std::memcpy(rig.ram().at(address, 2), &value, 2); }
    std::uint16_t read16(std::uint32_t address) {
        std::uint16_t value;
        std::memcpy(&value, rig.ram().at(address, 2), 2);
        return value;
    }

    DeviceRig rig;
    Iis iis{rig.scheduler, rig.clock.gate(14), rig.ports(), rig.device_log("IIS")};
    SoundOutput sound{iis};
    Codec codec{rig.ports(), iis, sound, rig.device_log("UDA1341TS codec")};
    Bdma bdma{rig.clock.gate(7),
              rig.ram(),
              {rig.intc.line(IrqSource::Bdma0), rig.intc.line(IrqSource::Bdma1)},
              iis,
              rig.device_log("bridge DMA")};
    std::vector<StereoFrame> heard;
};

}  // namespace tarvo
