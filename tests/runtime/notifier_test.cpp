#include "runtime/notifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velmo::rt;

TEST(Notifier, ListenerRemovedDuringNotifyIsSkipped) {
  Notifier n;
  std::vector<int> calls;
  ListenerId second = 0;
  n.addListener([&] {
    calls.push_back(1);
    n.removeListener(second);
  });
  second = n.addListener([&] { calls.push_back(2); });
  n.addListener([&] { calls.push_back(3); });
  n.notifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Notifier, HandlesOutlivingTheirNotifierAreSafe) {
  auto n = std::make_unique<Notifier>();
  int hits = 0;
  auto h = listen(*n, [&] { hits++; });
  n->notifyListeners();
  n.reset();
  h.reset();
  EXPECT_EQ(hits, 1);
}

TEST(ValueNotifier, NotifiesOnlyOnChange) {
  ValueNotifier<int> v(1);
  int hits = 0;
  auto h = listen(v, [&] { hits++; });
  v.setValue(1);
  v.setValue(2);
  v.setValue(2);
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(v.value(), 2);
}

TEST(Subject, BroadcastsAndStopsAfterCancel) {
  Subject<int> s;
  std::vector<int> a, b;
  auto sa = s.listen([&](const int& v) { a.push_back(v); });
  s.add(1);
  auto sb = s.listen([&](const int& v) { b.push_back(v); });
  s.add(2);
  sa.cancel();
  s.add(3);
  EXPECT_EQ(a, (std::vector<int>{1, 2}));
  EXPECT_EQ(b, (std::vector<int>{2, 3}));
}

TEST(BehaviorSubject, NewListenersGetTheLatestAtOnce) {
  BehaviorSubject<int> s;
  s.add(5);
  std::vector<int> got;
  auto sub = s.listenNow([&](const int& v) { got.push_back(v); });
  s.add(6);
  EXPECT_EQ(got, (std::vector<int>{5, 6}));
}
