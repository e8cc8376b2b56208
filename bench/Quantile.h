#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value at fraction (0: the smallest, 0.5: the median, 1: the largest) of values, by rank;
// 0 when there are none.
inline double quantile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}
