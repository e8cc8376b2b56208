/*
 * Checks that SingletonEx<T>::lastInstance() returns the most recently constructed object of each
 * type T. The record is kept separately for CryptographicFileMgr and for a local empty Widget, so
 * a new Widget leaves CryptographicFileMgr's record unchanged.
 */
#include "firmware/SingletonEx.h"

#include <memory>

#include <gtest/gtest.h>

#include "firmware/CryptographicFileMgr.h"

namespace {

struct Widget : SingletonEx<Widget>
{
};

TEST(SingletonExTest, RemembersTheLastInstancePerType)
{
    auto first = std::make_unique<CryptographicFileMgr>();
    EXPECT_EQ(CryptographicFileMgr::lastInstance(), first.get());
    auto second = std::make_unique<CryptographicFileMgr>();
    EXPECT_EQ(CryptographicFileMgr::lastInstance(), second.get());

    Widget widget;
    EXPECT_EQ(Widget::lastInstance(), &widget);
    EXPECT_EQ(CryptographicFileMgr::lastInstance(), second.get());

    // Deleting an earlier instance leaves the record alone.
    first.reset();
    EXPECT_EQ(CryptographicFileMgr::lastInstance(), second.get());
}

} // namespace
