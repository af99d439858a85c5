// Loop images made from any bytes (see loop_image.h) run with and without the fast-forward and
// resumed from a saved state: any difference between the runs is a fault, reported with the
// image's loops and interrupts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "loop_image.h"
#include "loop_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto image = tarvo::loops::make_loop_image({data, size});
    if (auto difference = tarvo::loops::compare_runs(image).difference) {
        std::fprintf(stderr, "loop image: %s\n  %s\n", image.description.c_str(), difference->c_str());
        std::abort();
    }
    return 0;
}
