// The count check of the written-name tables: it holds for a table that names every value in
// order and fails for a missing name, a name too many, and a value the compiler shows as a cast.
#include "app/records/wire_enums.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quendry {
namespace {

enum class Probe : std::uint8_t { First, Second, Third };
enum class Single : std::uint8_t { Only };
enum class Wide : std::int32_t { Zero, One };

using wire_enums_detail::is_enumerator;
using wire_enums_detail::names_cover;

// The checks run while this file compiles; the test only marks that they did.
static_assert(is_enumerator<Probe::Third>());
static_assert(!is_enumerator<static_cast<Probe>(3)>());
static_assert(!is_enumerator<static_cast<Wide>(-1)>());
static_assert(names_cover<Probe, 3>());
static_assert(!names_cover<Probe, 2>(), "a value without its name");
static_assert(!names_cover<Probe, 4>(), "a name without its value");
static_assert(names_cover<Single, 1>());
static_assert(!names_cover<Single, 2>());
static_assert(names_cover<Wide, 2>());

TEST(WireEnumsTest, CountCheckTellsMissingAndExtraNames) {
  EXPECT_TRUE((names_cover<Probe, 3>()));
  EXPECT_FALSE((names_cover<Probe, 2>()));
}

}  // namespace
}  // namespace quendry
