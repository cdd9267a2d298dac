#pragma once
// For tests of the fleet-server encoding and link: the text of an expected
// exception.

#include <string>

namespace kavrin {
namespace test {

// The text of the E that f throws; "no exception" or "other exception" else.
template <class E, class F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        return "other exception";
    }
    return "no exception";
}

} // namespace test
} // namespace kavrin
