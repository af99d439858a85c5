#include "instruments/lcov.h"

#include <algorithm>
#include <map>

namespace tarvo {

namespace {

struct FileRecord {
    std::map<std::uint32_t, std::uint64_t> lines;                              // line -> runs
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> functions;  // name -> line, entries
};

// lcov's records are comma-separated: a C++ name keeps its plain part ("draw_glyph").
std::string record_name(const std::string &demangled) {
    if (demangled.find(")::") != std::string::npos)
        return demangled.substr(0, demangled.find(','));
    return demangled.substr(0, demangled.find('('));
}

}  // namespace

void write_lcov(std::ostream &out, const LineTable &lines, const ElfImage &image, const Coverage &coverage,
                const std::string &test) {
    // A range outside the image is code the link left out (its table keeps it at address 0).
    std::vector<FileRecord> files(lines.files.size());
    for (const auto &r : lines.ranges) {
        if (!coverage.spans(r.begin))
            continue;
        auto &runs = files[r.file].lines[r.line];
        runs = std::max(runs, coverage.most_in(r.begin, r.end));
    }
    // A function's line: the range its first instruction lies in.
    std::vector<const LineTable::Range *> by_address;
    for (const auto &r : lines.ranges)
        if (coverage.spans(r.begin))
            by_address.push_back(&r);
    std::sort(by_address.begin(), by_address.end(), [](auto *a, auto *b) { return a->begin < b->begin; });
    for (const auto &[address, name] : image.names) {
        auto it = std::upper_bound(by_address.begin(), by_address.end(), address,
                                   [](std::uint32_t a, const LineTable::Range *r) { return a < r->begin; });
        if (it == by_address.begin() || address >= (*std::prev(it))->end)
            continue;
        const LineTable::Range &r = **std::prev(it);
        files[r.file].functions.try_emplace(record_name(name), r.line, coverage.count_at(address));
    }
    std::map<std::string, std::size_t> order;  // by path, for a file that is the same every run
    for (std::size_t i = 0; i < lines.files.size(); ++i)
        if (!files[i].lines.empty())
            order.emplace(lines.files[i], i);
    for (const auto &[path, i] : order) {
        const FileRecord &f = files[i];
        out << "TN:" << test << "\nSF:" << path << "\n";
        std::size_t functions_hit = 0;
        for (const auto &[name, at] : f.functions)
            out << "FN:" << at.first << "," << name << "\n";
        for (const auto &[name, at] : f.functions) {
            out << "FNDA:" << at.second << "," << name << "\n";
            functions_hit += at.second > 0;
        }
        out << "FNF:" << f.functions.size() << "\nFNH:" << functions_hit << "\n";
        std::size_t lines_hit = 0;
        for (const auto &[line, runs] : f.lines) {
            out << "DA:" << line << "," << runs << "\n";
            lines_hit += runs > 0;
        }
        out << "LF:" << f.lines.size() << "\nLH:" << lines_hit << "\nend_of_record\n";
    }
}

}  // namespace tarvo
