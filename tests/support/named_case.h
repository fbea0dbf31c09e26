// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cases of a parameterised test known by a name: it shows in the test's name
// and where a failure prints the case.

#include <ostream>
#include <string>

namespace tarvolin::test {

template <typename Value> struct Named {
    const char* name;
    Value value;
};

template <typename Value> void PrintTo(const Named<Value>& c, std::ostream* out)
{
    *out << c.name;
}

// For INSTANTIATE_TEST_SUITE_P: the case's name as the last part of the
// test's, for any case with a `name`.
struct CaseName {
    template <typename Info> std::string operator()(const Info& info) const { return std::string(info.param.name); }
};
inline constexpr CaseName caseName{};

} // namespace tarvolin::test
