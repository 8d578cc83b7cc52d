#pragma once

#include <cmath>

namespace vostrel {

// The length a scale bar shows: the longest of 1, 2 and 5 times a power of ten that fits in
// `metres`; 0 when nothing does.
inline double scaleBarLength(double metres) {
    if (!(metres > 0.0) || !std::isfinite(metres)) return 0.0;
    const double base = std::pow(10.0, std::floor(std::log10(metres)));
    for (const double f : {5.0, 2.0, 1.0})
        if (f * base <= metres) return f * base;
    return base;
}

}  // namespace vostrel
