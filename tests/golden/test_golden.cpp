// Every golden case on every path that runs here against the digests
// checked in (tests/golden/digests.txt): the same bits in every build, on
// every platform, whichever numbering or row sort the mesh or the processor
// leads to. A case that differs prints its raw values beside the file's, and
// the line the file would need.
//
//   golden_tests                  runs the comparison (GoogleTest)
//   golden_tests --write FILE     writes the digests of this build to FILE

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/golden/golden_cases.hpp"

namespace floodsum::testing {
namespace {

double value_of(std::uint64_t b) {
    double value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One line of the file: name, count, digest, then index:bits for each of
// golden_sample_indices(count).
std::string digest_line(const golden_result& result) {
    std::string line = result.name + " " + std::to_string(result.values.size()) + " " +
                       hex(golden_digest(result.values));
    for (const std::size_t i : golden_sample_indices(result.values.size()))
        line += " " + std::to_string(i) + ":" + hex(golden_bits(result.values[i]));
    return line;
}

struct golden_entry {
    std::size_t count = 0;
    std::uint64_t digest = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> samples;
};

// The file's entries by name; a line that does not parse is reported in
// `problem`.
std::map<std::string, golden_entry> read_digests(const std::string& path, std::string& problem) {
    std::map<std::string, golden_entry> entries;
    std::ifstream file(path);
    if (!file) problem = "cannot open " + path;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, digest, sample;
        golden_entry entry;
        if (!(words >> name >> entry.count >> digest) || digest.size() != 16) {
            problem = "cannot read the line: " + line;
            continue;
        }
        entry.digest = std::stoull(digest, nullptr, 16);
        while (words >> sample) {
            const std::size_t colon = sample.find(':');
            if (colon == std::string::npos) {
                problem = "cannot read the line: " + line;
                break;
            }
            entry.samples.emplace_back(std::stoull(sample.substr(0, colon)),
                                       std::stoull(sample.substr(colon + 1), nullptr, 16));
        }
        entries[name] = entry;
    }
    return entries;
}

std::string printed(double value) {
    std::ostringstream s;
    s.precision(17);
    s << value << " (0x" << hex(golden_bits(value)) << ")";
    return s.str();
}

const std::string digest_file = std::string(FLOODSUM_SOURCE_DIR) + "/tests/golden/digests.txt";

class GoldenDigests : public ::testing::TestWithParam<golden_path> {};

}  // namespace

void PrintTo(const golden_path& path, std::ostream* os) { *os << path.name; }

namespace {

TEST_P(GoldenDigests, EveryCaseHasTheCheckedInBits) {
    std::string problem;
    const std::map<std::string, golden_entry> want = read_digests(digest_file, problem);
    ASSERT_EQ(problem, "");
    const std::vector<golden_result> results = golden_results(GetParam());
    std::size_t matched = 0;
    for (const golden_result& result : results) {
        const auto found = want.find(result.name);
        if (found == want.end()) {
            ADD_FAILURE() << result.name << " has no digest in the file; its line would be\n"
                          << digest_line(result);
            continue;
        }
        ++matched;
        const golden_entry& entry = found->second;
        if (result.values.size() == entry.count && golden_digest(result.values) == entry.digest)
            continue;
        std::ostringstream why;
        why << result.name << ": " << result.values.size() << " values, digest "
            << hex(golden_digest(result.values)) << "; the file has " << entry.count
            << " values, digest " << hex(entry.digest) << "\n";
        for (const auto& [index, bits] : entry.samples) {
            why << "  [" << index << "] file " << printed(value_of(bits)) << ", here "
                << (index < result.values.size() ? printed(result.values[index]) : "none") << "\n";
        }
        why << "the line of this run: " << digest_line(result);
        ADD_FAILURE() << why.str();
    }
    EXPECT_EQ(matched, want.size()) << "the file has digests of cases this test no longer makes";
}

INSTANTIATE_TEST_SUITE_P(Paths, GoldenDigests, ::testing::ValuesIn(golden_paths_here()),
                         [](const ::testing::TestParamInfo<golden_path>& info) {
                             return info.param.name;
                         });

// The file's text: a header saying how it is made, then one line a case.
int write_digests(const char* path) {
    std::ofstream file(path, std::ios::binary);
    file << "# The bits every build of floodsum must give on a fixed set of cases, on\n"
            "# every platform and path: tests/golden/test_golden.cpp compares them.\n"
            "# A line: case, number of values, FNV-1a digest of their bits (lowest\n"
            "# byte first; every NaN counts as 7ff8000000000000, as processors set\n"
            "# the sign of a NaN they make differently), then index:bits of the\n"
            "# first, middle and last value.\n"
            "# Made by `golden_tests --write tests/golden/digests.txt` (build/tests/);\n"
            "# remade only when a result is meant to change, and the change said so.\n";
    for (const golden_result& result : golden_results(golden_path{}))
        file << digest_line(result) << "\n";
    file.close();
    if (!file) {
        std::fprintf(stderr, "golden_tests: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace floodsum::testing

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return floodsum::testing::write_digests(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
