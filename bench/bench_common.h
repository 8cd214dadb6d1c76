#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// One row of a benchmark's table: what, ours, the reference, their ratio and
// the target, printed as "name|ours|reference|ratio|target|unit".
inline void report(const std::string &name, double ours, double reference,
                   const std::string &target, const std::string &unit)
{
    const double ratio = reference > 0 ? ours / reference : 0;
    std::printf("%s|%.3f|%.3f|%.2f|%s|%s\n", name.c_str(), ours, reference, ratio, target.c_str(),
                unit.c_str());
    std::fflush(stdout);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
