// The median the benchmarks report: robust against a run slowed by the
// rest of the machine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace clx_bench {

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace clx_bench
