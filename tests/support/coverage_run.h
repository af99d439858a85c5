// Coverage of a whole test suite: under TARVO_COVERAGE_DIR, a test's board counts the firmware's
// lines it runs, and the test leaves an lcov tracefile of them in that folder, named after the
// test (`lcov -a` merges them; cmake/coverage.cmake does for the game's suite).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "board/board.h"
#include "instruments/coverage.h"
#include "instruments/lcov.h"
#include "instruments/line_table.h"

namespace tarvo::test {

class CoverageRun {
public:
    // `board` has `elf` loaded. Does nothing without TARVO_COVERAGE_DIR.
    CoverageRun(Board &board, const std::string &elf) : board_(board), elf_(elf) {
        if (const char *dir = std::getenv("TARVO_COVERAGE_DIR"); dir && *dir) {
            dir_ = dir;
            coverage_ = std::make_unique<Coverage>(board.image());
            board.add_observer(*coverage_);
        }
    }
    ~CoverageRun() {
        if (!coverage_)
            return;
        board_.remove_observer(*coverage_);
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
                c = '_';
        std::filesystem::create_directories(dir_);
        std::ofstream out(dir_ / (name + ".info"));
        std::string test_name = name;
        std::replace(test_name.begin(), test_name.end(), '.', '_');
        write_lcov(out, read_elf_line_table(elf_), board_.image(), *coverage_, test_name);
    }
    CoverageRun(const CoverageRun &) = delete;
    CoverageRun &operator=(const CoverageRun &) = delete;

private:
    Board &board_;
    std::string elf_;
    std::filesystem::path dir_;
    std::unique_ptr<Coverage> coverage_;
};

}  // namespace tarvo::test
