// Strict ordering for the keys of sorted maps keyed by strings.
#pragma once

namespace basalt
{

template <typename T>
struct KeyCompareLess
{
    bool operator()(const T& A, const T& B) const { return A < B; }
};

} // namespace basalt
