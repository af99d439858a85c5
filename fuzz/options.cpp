// The command line's parser on any arguments: the input's NUL-separated words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"

// Splits the input at its zero bytes and hands the words to parse_options; a UsageError is an
// accepted outcome, while any other exception escapes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> args;
    std::string word;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[k]));
        }
    }
    // The last word has no zero byte after it; empty input gives one empty word.
    args.push_back(word);
    try {
        tarvo::parse_options(args);
    } catch (const tarvo::UsageError &) {
    }
    return 0;
}
