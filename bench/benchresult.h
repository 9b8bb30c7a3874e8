#pragma once

// One figure of a benchmark as a line "result NAME VALUE UNIT", for tools that collect
// figures across runs. Names are dotted, start with the benchmark's own name and stay the
// same from run to run; the unit is one word (cores, ms, frames/s, x).

#include <QString>

#include <cstdio>

namespace benchresult {

inline void print(const char *name, double value, const char *unit)
{
    std::printf("result %s %.4g %s\n", name, value, unit);
}

inline void print(const QString &name, double value, const char *unit)
{
    print(name.toUtf8().constData(), value, unit);
}

} // namespace benchresult
