// The mesh readers in C++: every input gives the same mesh, or the same
// error, whether it is read from memory or from a file through windows of
// any size (so that lines, rows and values that straddle the window's
// refills are read as they are), and the stop check and progress of a read.
// What each format accepts and refuses is tested against meshio and made-up
// files in tests/python.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/mesh_file.hpp"
#include "io/reader_support.hpp"
#include "util/errors.hpp"

namespace {

using floodsum::mesh_data;
using floodsum::mesh_format;

// The outcome of one read: the mesh, or the error's problem and text.
struct outcome {
    mesh_data mesh;
    // Stays -1 when the read threw no mesh_file_error, which the tests below take as success; mesh
    // is then the one read, and otherwise it stays empty.
    int problem = -1;
    std::string message;

    // The same mesh to the bit (NaN included), or the same error.
    bool operator==(const outcome& o) const {
        const auto& v = mesh.vertices;
        // The sizes are compared first so that memcmp never reads past the shorter array, and an
        // empty array skips memcmp, as its data() may be null. Comparing bytes lets a NaN equal
        // itself and tells -0 from 0, which == on doubles would not.
        return v.size() == o.mesh.vertices.size() &&
               (v.empty() || std::memcmp(v.data(), o.mesh.vertices.data(), v.size() * sizeof(double)) == 0) &&
               mesh.triangles == o.mesh.triangles && problem == o.problem && message == o.message;
    }
};

// Turns a thrown mesh_file_error into a value, so that a failed read can be compared like a good
// one. Exceptions of other types pass through to the caller.
outcome read_with(const std::function<mesh_data()>& read) {
    outcome out;
    try {
        out.mesh = read();
    } catch (const floodsum::mesh_file_error& e) {
        out.problem = static_cast<int>(e.problem());
        out.message = e.what();
    }
    return out;
}

// `bytes` read through a temporary file in windows of `block` bytes.
outcome read_through_file(const std::string& bytes, mesh_format format, std::size_t block) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("no temporary file");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Writing leaves the position at the end, and a stream open for both must be repositioned
    // between writing and reading.
    std::rewind(file);
    const floodsum::read_options options;
    floodsum::read_progress progress(options, bytes.size(), 0.0, 100.0);
    outcome out = read_with([&] {
        // The window lives only inside the lambda, so it is gone before the file is closed below,
        // even when the read throws.
        floodsum::byte_window window(file, bytes.size(), block);
        return floodsum::read_window(window, format, progress);
    });
    std::fclose(file);
    return out;
}

std::string binary_ply() {
    std::string text =
        "ply\nformat binary_big_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property double z\nelement face 1\nproperty list uchar uint vertex_indices\nend_header\n";
    // A vertex row is 4 + 4 + 8 = 16 bytes, high byte first: 0xc0400000 is -3 as a float. The face
    // is a one-byte count and three four-byte indices, which makes 3 * 16 + 13 = 61 bytes in all.
    const unsigned char rows[] = {
        0x3f, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // 1 0 0
        0, 0, 0, 0, 0x40, 0, 0, 0, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0,                // 0 2 1
        0xc0, 0x40, 0, 0, 0x3f, 0, 0, 0, 0x7f, 0xf8, 0, 0, 0, 0, 0, 0,          // -3 0.5 nan
        3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1};                                 // 0 2 1
    // The length is given because the rows hold zero bytes, at which a plain C string would end.
    text.append(reinterpret_cast<const char*>(rows), sizeof rows);
    return text;
}

std::string long_line_obj() {
    std::string text = "# " + std::string(10000, '-') + "\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf";
    for (int i = 0; i < 3000; ++i) text += " " + std::to_string(1 + i % 4);
    return text + "\n";
}

struct read_case {
    const char* name;
    mesh_format format;
    std::string bytes;
};

std::vector<read_case> cases() {
    // Covers CRLF line ends, a property that is no coordinate (red), and values such as 0.1 that a
    // float holds only rounded. The last face has four corners, so it must be split into
    // triangles.
    const std::string ascii_ply =
        "ply\r\nformat ascii 1.0\r\ncomment made by hand\r\nelement vertex 4\r\nproperty float x\r\n"
        "property float y\r\nproperty float z\r\nproperty uchar red\r\nelement face 2\r\n"
        "property list uchar int vertex_indices\r\nend_header\r\n0.1 0 0 255\r\n1 0 0 0\r\n1 1 0 7\r\n"
        "0 1 1e-3 9\r\n3 0 1 2\r\n4 0 2 3 1\r\n";
    const std::string off = "OFF\n# a square\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3 0.5 0.5 0.5\n";
    const std::string stl_ascii =
        "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\n"
        "endfacet\nfacet normal 0 0 1\nouter loop\nvertex -0 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\n"
        "endfacet\nendsolid s\n";
    std::string stl_binary(80, ' ');
    // After the 80-byte header come the facet count, 1 with its low byte first, and a zero normal.
    // Explicit lengths keep the zero bytes. With 36 bytes of corners and 2 closing bytes the file
    // has 134, so the cut at 120 below falls among the corners.
    stl_binary += std::string("\x01\0\0\0", 4) + std::string(12, '\0');
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, -0.0f, 1};
    stl_binary.append(reinterpret_cast<const char*>(corners), sizeof corners);
    stl_binary += std::string(2, '\0');
    // WhatTheSmallCasesHold picks cases by their position here, so a new one belongs at the end;
    // one put in between shifts the indices used there. In the STL cuts, searching from 20 skips
    // the first "facet normal", at 8, and finds the second.
    return {
        {"ascii PLY", mesh_format::ply, ascii_ply},
        {"ascii PLY cut in a face", mesh_format::ply, ascii_ply.substr(0, ascii_ply.size() - 5)},
        {"ascii PLY with a row too many", mesh_format::ply, ascii_ply + "3 0 1 2\r\n"},
        {"binary PLY", mesh_format::ply, binary_ply()},
        {"binary PLY cut", mesh_format::ply, binary_ply().substr(0, binary_ply().size() - 1)},
        {"binary PLY with a byte too many", mesh_format::ply, binary_ply() + "x"},
        {"OFF", mesh_format::off, off},
        {"OFF with a short row", mesh_format::off, "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n"},
        {"OBJ with a long comment and a long face", mesh_format::obj, long_line_obj()},
        {"OBJ without a last line feed", mesh_format::obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 -2 3"},
        {"ascii STL", mesh_format::stl, stl_ascii},
        {"ascii STL cut at a facet", mesh_format::stl, stl_ascii.substr(0, stl_ascii.find("facet normal", 20))},
        // Its error tells of the binary header its start could be.
        {"ascii STL with a control byte, cut", mesh_format::stl,
         "solid \x01" + stl_ascii.substr(6, stl_ascii.find("facet normal", 20) - 6)},
        {"binary STL", mesh_format::stl, stl_binary},
        {"binary STL cut", mesh_format::stl, stl_binary.substr(0, 120)},
        {"empty", mesh_format::off, ""},
    };
}

TEST(ReadersTest, FromMemoryAndFromFilesInAnyWindow) {
    for (const read_case& c : cases()) {
        const outcome in_memory = read_with([&] { return floodsum::read_mesh(c.bytes, c.format); });
        // Windows of 1 byte split every longer value, 7 divides neither the 4- and 8-byte values
        // nor the 16-byte rows, and 4096 holds each file whole but the long OBJ.
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            const outcome through_file = read_through_file(c.bytes, c.format, block);
            EXPECT_TRUE(through_file == in_memory)
                << c.name << ", windows of " << block << " bytes: \"" << through_file.message << "\", "
                << through_file.mesh.vertex_count() << " vertices; from memory: \"" << in_memory.message << "\", "
                << in_memory.mesh.vertex_count() << " vertices";
        }
    }
}

TEST(ReadersTest, WhatTheSmallCasesHold) {
    const std::vector<read_case> all = cases();
    const auto read = [](const read_case& c) { return read_with([&] { return floodsum::read_mesh(c.bytes, c.format); }); };
    // Floats as the float their text names, doubles as the double.
    const outcome ply = read(all[0]);
    // An assertion, not an expectation: after an error the mesh is empty and the indexing below
    // would run past its end.
    ASSERT_EQ(ply.problem, -1) << ply.message;
    EXPECT_EQ(ply.mesh.vertices[0], static_cast<double>(0.1f));
    // Coordinates lie flat as x, y, z, so 11 is the z of the fourth vertex.
    EXPECT_EQ(ply.mesh.vertices[11], static_cast<double>(1e-3f));
    // The face 0 2 3 1 is fanned from its first corner into 0 2 3 and 0 3 1.
    EXPECT_EQ(ply.mesh.triangles, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 1}));
    const outcome big = read(all[3]);
    ASSERT_EQ(big.problem, -1) << big.message;
    EXPECT_EQ(big.mesh.vertices[6], -3.0);
    EXPECT_EQ(big.mesh.vertices[7], 0.5);
    // Only a NaN differs from itself; EXPECT_EQ would fail on it.
    EXPECT_TRUE(big.mesh.vertices[8] != big.mesh.vertices[8]);
    EXPECT_EQ(big.mesh.triangles, (std::vector<std::int32_t>{0, 2, 1}));
    // The ascii STL's two facets share an edge: -0 and 0 are one corner.
    const outcome stl = read(all[10]);
    ASSERT_EQ(stl.problem, -1) << stl.message;
    EXPECT_EQ(stl.mesh.vertex_count(), 4);
    EXPECT_EQ(stl.mesh.triangles, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
    // The header takes 11 lines, the vertices 12 to 15 and the faces 16 and 17. The cut leaves "4
    // 0 2 ", a count of four with two indices.
    EXPECT_EQ(read(all[1]).message, "line 17: face 2 of 2 ends before its property 'vertex_indices'");
    // The header is 168 bytes and the rows 61, so the extra byte is at offset 229, counted from 0.
    EXPECT_EQ(read(all[5]).message, "byte 229: bytes after the last element the header declares");
    EXPECT_EQ(read(all[7]).message, "line 4: vertex 2 of 3 has 2 values; a vertex of this file has 3");
    EXPECT_EQ(read(all[15]).problem, static_cast<int>(floodsum::file_problem::truncated));
    // Only the fixed part of the message is sought, as the count after it is made of whatever text
    // stands at bytes 80 to 83 of this 95-byte file.
    EXPECT_NE(read(all[12]).message.find("(nor is it a binary STL file: its header declares "), std::string::npos)
        << read(all[12]).message;
}

TEST(ReadersTest, TheStopCheckAndProgressOfALargeRead) {
    // About 5 MB of vertices and no faces, large enough for several progress reports.
    std::string off = "OFF\n300000 0 0\n";
    for (int i = 0; i < 300000; ++i) off += std::to_string(i) + " 0.25 -1.5\n";
    std::vector<double> shown;
    floodsum::read_options options;
    options.progress = [&shown](double percent) { shown.push_back(percent); };
    EXPECT_EQ(floodsum::read_mesh(off, mesh_format::off, options).vertex_count(), 300000);
    // Must hold before front() and back() are used, which need a value, and leaves at least two
    // steps for the loop to compare.
    ASSERT_GE(shown.size(), 3u) << "a read of " << off.size() << " bytes";
    EXPECT_EQ(shown.front(), 0.0);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
    // The read itself does not report 100.
    EXPECT_LT(shown.back(), 100.0);

    // Asked to stop at the second check, the read stops there.
    int checks = 0;
    // True on the second call only, so a read that ignored that answer would run on and raise the
    // count past 2.
    options.stop_requested = [&checks] { return ++checks == 2; };
    shown.clear();
    EXPECT_THROW(floodsum::read_mesh(off, mesh_format::off, options), floodsum::stopped_error);
    EXPECT_EQ(checks, 2);
    // The one value shown goes with the first check; the second check ends the read before another
    // is reported.
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
