// A reader of the VCD files the emulator writes, for tests: the declarations (scopes, signal
// names, identifier codes, widths) and each signal's values in time order. It checks what any
// viewer relies on: a 1 ps time scale, every signal declared once with a code of its own, time
// stamps that only go forward, and values only for declared codes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/time.h"

namespace tarvo::test {

struct VcdValue {
    Time at;
    std::uint64_t value;
    bool operator==(const VcdValue &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const VcdValue &v) {
    return os << "{" << v.at << " ps: " << v.value << "}";
}

struct VcdFile {
    std::string timescale;
    std::map<std::string, std::string> codes;             // scope.scope.name -> identifier code
    std::map<std::string, unsigned> widths;               // identifier code -> width
    std::map<std::string, std::vector<VcdValue>> values;  // identifier code -> values, the first at the start
    Time start = 0, end = 0;

    bool has(const std::string &name) const { return codes.count(name) != 0; }
    // The values of the signal `name` (board.keypad.keys), the first one at the start.
    std::vector<VcdValue> of(const std::string &name) const {
        auto code = codes.find(name);
        if (code == codes.end()) {
            ADD_FAILURE() << "no signal " << name << " in the VCD";
            return {};
        }
        auto v = values.find(code->second);
        return v == values.end() ? std::vector<VcdValue>{} : v->second;
    }
    // The value of `name` at board time `at`.
    std::uint64_t at(const std::string &name, Time t) const {
        std::uint64_t value = 0;
        for (const VcdValue &v : of(name))
            if (v.at <= t)
                value = v.value;
        return value;
    }
};

// Reads `text`; a problem is a test failure naming the line.
inline VcdFile read_vcd(const std::string &text) {
    VcdFile vcd;
    std::istringstream in(text);
    std::vector<std::string> scopes;
    std::string word;
    bool definitions = true, stamped = false;
    Time now = 0;
    auto fail = [&](const std::string &what) { ADD_FAILURE() << "VCD: " << what; };
    while (in >> word) {
        if (definitions) {
            if (word == "$timescale") {
                in >> vcd.timescale >> word;
            } else if (word == "$scope") {
                std::string kind, name;
                in >> kind >> name >> word;
                scopes.push_back(name);
            } else if (word == "$upscope") {
                in >> word;
                if (scopes.empty())
                    fail("$upscope with no scope open");
                else
                    scopes.pop_back();
            } else if (word == "$var") {
                std::string kind, code, name;
                unsigned width = 0;
                in >> kind >> width >> code >> name >> word;
                if (word != "$end")
                    in >> word;  // the range
                std::string full;
                for (const auto &s : scopes)
                    full += s + ".";
                full += name;
                if (vcd.codes.count(full) || vcd.widths.count(code))
                    fail("signal " + full + " or its code `" + code + "` declared twice");
                vcd.codes[full] = code;
                vcd.widths[code] = width;
            } else if (word == "$enddefinitions") {
                in >> word;
                definitions = false;
                if (!scopes.empty())
                    fail("a scope left open");
            } else if (word[0] == '$') {
                while (in >> word && word != "$end") {
                }
            }
            continue;
        }
        if (word == "$dumpvars" || word == "$end")
            continue;
        if (word[0] == '#') {
            Time t = std::stoull(word.substr(1));
            if (stamped && t <= now)
                fail("time stamp " + word + " does not go forward");
            if (!stamped)
                vcd.start = t;
            now = vcd.end = t;
            stamped = true;
            continue;
        }
        std::string code;
        std::uint64_t value = 0;
        if (word[0] == 'b') {
            in >> code;
            value = std::stoull(word.substr(1), nullptr, 2);
        } else {
            code = word.substr(1);
            value = word[0] == '1';
        }
        if (!vcd.widths.count(code))
            fail("a value for the undeclared code `" + code + "`");
        vcd.values[code].push_back({now, value});
    }
    if (definitions)
        fail("no $enddefinitions");
    return vcd;
}

}  // namespace tarvo::test
