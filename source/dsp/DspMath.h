#pragma once

#include <cmath>

namespace acoustic::detail
{
// tanh of a constant, evaluated at run time by the same library routine as the signal path.
// The compiler would otherwise fold it with its own, more exact arithmetic, and a silent input
// (tanh(0 + c) - tanh(c)) would leave a residue of one rounding step instead of exactly 0.
inline float runtimeTanh (float x) noexcept
{
    volatile float input = x;
    return std::tanh (static_cast<float> (input));
}
} // namespace acoustic::detail
