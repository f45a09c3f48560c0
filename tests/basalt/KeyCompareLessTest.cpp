/*
 * Checks that the comparator orders strings by unsigned byte value, a prefix coming before the
 * longer string, and that a std::map can use it with keys of a class derived from String.
 */
#include "basalt/KeyCompareLess.h"
#include "basalt/String.h"

#include <gtest/gtest.h>

#include <map>

using basalt::String;

namespace
{

class DerivedString : public String
{
public:
    using String::String;
};

} // namespace

TEST(KeyCompareLess, StrictOrderingOfBytes)
{
    const basalt::KeyCompareLess<String> Less;
    EXPECT_TRUE(Less(String("a"), String("b")));
    EXPECT_FALSE(Less(String("b"), String("a")));
    EXPECT_FALSE(Less(String("a"), String("a")));
    EXPECT_TRUE(Less(String("ab"), String("abc")));
    EXPECT_FALSE(Less(String("abc"), String("ab")));
    EXPECT_TRUE(Less(String(), String("a")));
    // Zero bytes take part; high bytes sort after ASCII.
    EXPECT_TRUE(Less(String("a\0a", 3), String("a\0b", 3)));
    // 'z' is 122 and 0xE9 is 233. As a signed char the latter would be -23 and sort first.
    EXPECT_TRUE(Less(String("z"), String("\xE9")));
}

TEST(KeyCompareLess, OrdersAMapOfDerivedStrings)
{
    std::map<DerivedString, DerivedString, basalt::KeyCompareLess<DerivedString>> Map;
    Map[DerivedString("Title")] = DerivedString("one");
    Map[DerivedString("Author")] = DerivedString("two");
    // Neither key is less than the other, so the map treats them as one and replaces the value.
    Map[DerivedString("Title")] = DerivedString("three");
    ASSERT_EQ(Map.size(), 2u);
    EXPECT_EQ(Map.begin()->first, "Author");
    EXPECT_EQ(Map[DerivedString("Title")], "three");
}
