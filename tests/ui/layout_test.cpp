#include <gtest/gtest.h>

#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo::ui;

TEST(Smoke, ColumnOfBoxes) {
  HeadlessHost host({200, 100});
  GlobalKey a, b;
  host.setRoot(Column({.children = {make<ConstrainedBox>(Key(a), {BoxConstraints::tightFor(50, 20), coloredBox(0xFFFF0000)}),
                                    make<ConstrainedBox>(Key(b), {BoxConstraints::tightFor(30, 10), coloredBox(0xFF00FF00)})}}));
  host.pump();
  auto ra = host.rectOf(a), rb = host.rectOf(b);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(*ra, Rect::fromLTWH(75, 0, 50, 20));
  EXPECT_EQ(*rb, Rect::fromLTWH(85, 20, 30, 10));
  EXPECT_EQ(host.pixel(80, 10), Color(0xFFFF0000));
  EXPECT_EQ(host.pixel(90, 25), Color(0xFF00FF00));
  EXPECT_EQ(host.pixel(10, 50), Color(0xFF000000));
}
