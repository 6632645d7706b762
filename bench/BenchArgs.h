#pragma once
// What the benchmarks share: options from the command line and medians.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

inline const char* Arg(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

// An option's whole number (0 when it is none).
inline int IntArg(int argc, char** argv, const char* name, const char* fallback) {
    return std::atoi(Arg(argc, argv, name, fallback));
}

// A picture size given as WIDTHxHEIGHT (0x0 when it is none).
struct Size {
    int width = 0, height = 0;
};
inline Size SizeArg(int argc, char** argv, const char* name, const char* fallback) {
    Size s;
    if (std::sscanf(Arg(argc, argv, name, fallback), "%dx%d", &s.width, &s.height) != 2) s = {};
    return s;
}

// Whether a flag without a value was given.
inline bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench
