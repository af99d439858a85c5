// tarvo_tune2wav IN.tune OUT wav|raw BYTES
// Synthesises a tune into exactly BYTES bytes of 16-bit stereo samples at 31250 Hz, written as
// a WAV file (44-byte header, then the samples) or as the bare samples.

#include <charconv>
#include <string>

#include "audio.h"
#include "cli.h"
#include "file_io.h"
#include "synth.h"
#include "tool_error.h"
#include "tune.h"
#include "wav.h"

namespace {

constexpr const char *kUsage = "usage: tarvo_tune2wav IN.tune OUT wav|raw BYTES";

int frames_for(const std::string &bytes_text) {
    int bytes = 0;
    const char *last = bytes_text.data() + bytes_text.size();
    auto [end, ec] = std::from_chars(bytes_text.data(), last, bytes);
    if (ec != std::errc() || end != last || bytes <= 0 || bytes % tools::kBytesPerFrame != 0)
        throw tools::ToolError("bad length '" + bytes_text + "', want a positive multiple of " +
                               std::to_string(tools::kBytesPerFrame) + " bytes");
    return bytes / tools::kBytesPerFrame;
}

void synthesise(int argc, char **argv) {
    if (argc != 5)
        throw tools::ToolError(kUsage);
    std::string format = argv[3];
    if (format != "wav" && format != "raw")
        throw tools::ToolError("bad format '" + format + "', want wav or raw");
    int frames = frames_for(argv[4]);
    auto samples = tools::render_tune(tools::read_tune(argv[1], frames), frames);
    tools::write_file(argv[2], format == "wav" ? tools::encode_wav(samples) : tools::encode_raw(samples));
}

}  // namespace

int main(int argc, char **argv) {
    return tools::run_tool([&] { synthesise(argc, argv); });
}
