// The CPU core runs the game and the board's images as the recordings in tests/golden/core/ say:
// the same console bytes, every frame at the same board time after the same number of
// instructions with the same picture, the same sound, the same ending, instruction count and end
// time, with and without the fast-forward (see core_equivalence.h for how they were made).
#include "core_equivalence.h"

#include <gtest/gtest.h>

#include <cctype>

#include "golden.h"

namespace tarvo::test {
namespace {

using namespace core_equivalence;

struct Case {
    const Scenario *scenario;
    bool fast_forward;
};

void PrintTo(const Case &c, std::ostream *os) { *os << file_name(*c.scenario, c.fast_forward); }

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Scenario &s : scenarios())
        for (bool fast_forward : {true, false})
            all.push_back({&s, fast_forward});
    return all;
}

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    std::string name;
    bool upper = true;
    for (char c : std::string(info.param.scenario->name)) {
        if (c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name + (info.param.fast_forward ? "FastForwardOn" : "FastForwardOff");
}

class CoreEquivalenceTest : public ::testing::TestWithParam<Case> {};

TEST_P(CoreEquivalenceTest, RunsAsRecorded) {
    const Case &c = GetParam();
    const std::string name = file_name(*c.scenario, c.fast_forward);
    auto want = read_record(golden_path("core/" + name));
    ASSERT_TRUE(want.has_value()) << "no readable recording tests/golden/core/" << name;
    Record got = record(*c.scenario, c.fast_forward, golden_path("core/images"));
    ASSERT_EQ(hex64(got.identity), hex64(want->identity))
        << name << ": the images or the assets are not the ones recorded with, so the recording tells nothing "
        << "about this core";
    for (const std::string &difference : differences(*want, got))
        ADD_FAILURE() << name << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CoreEquivalenceTest, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace tarvo::test
