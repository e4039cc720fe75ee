// Writing a generated mesh and the sums computed for it to one file, for the
// scripts that run floodsum in Octave on the same data.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "raw_mesh.hpp"

namespace floodsum::testing {

// Writes, as little-endian doubles: `header`, then the mesh's vertices (3n),
// triangles (3m), normals (3n) and areas (n), then `sums`. Returns false when
// the file could not be written.
inline bool write_case_file(const std::string& path, std::vector<double> header,
                            const raw_mesh& raw, const std::vector<double>& sums) {
    for (const std::vector<double>* part : {&raw.vertices, &raw.triangles, &raw.normals,
                                            &raw.areas, &sums})
        header.insert(header.end(), part->begin(), part->end());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size() * sizeof(double)));
    return static_cast<bool>(file);
}

}  // namespace floodsum::testing
