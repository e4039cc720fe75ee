// A position or a normal: three doubles.
#pragma once

namespace floodsum {

struct point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

}  // namespace floodsum
