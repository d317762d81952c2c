// Two intakes of one id never interleave; intakes of other ids do not wait.
#include <algorithm>

#include "intake_kit.h"

namespace velmo::contacts::intake_test {
namespace {


std::ptrdiff_t at(const std::vector<std::string>& log, const std::string& line, int nth = 0) {
  int seen = 0;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i] == line && seen++ == nth) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

TEST(IntakeSerial, TwoIntakesOfOneIdRunOneAfterTheOther) {
  IntakeWorld w;
  const std::string link = w.v4("i1", kId, '1', 'a');
  w.host->writeGate.emplace();
  auto first = w.intake.handleWremUriAdded(link);
  auto second = w.intake.handleWremUriAdded(link);
  rt::pumpFor(std::chrono::milliseconds(20));
  // The first waits in its row write; the second has not begun its steps.
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());
  EXPECT_TRUE(w.intake.busyWith(kId));
  EXPECT_EQ(std::count(w.host->log.begin(), w.host->log.end(), "start " + kId), 1);
  EXPECT_EQ(std::count(w.host->log.begin(), w.host->log.end(), "afterClose"), 1);

  w.host->writeGate->complete();
  EXPECT_TRUE(run(first).added);
  EXPECT_TRUE(run(second).added);
  const auto& log = w.host->log;
  // Every step of the second comes after the first's last.
  EXPECT_LT(at(log, "open " + kId), at(log, "afterClose", 1));
  EXPECT_LT(at(log, "written " + kId), at(log, "start " + kId, 1));
  EXPECT_FALSE(w.intake.busyWith(kId));
}

TEST(IntakeSerial, OtherIdsDoNotWait) {
  IntakeWorld w;
  const std::string one = w.v4("i1", kId, '1', 'a');
  const std::string other = w.v4("i2", "birch-owl-cove", '2', 'b');
  w.host->writeGate.emplace();
  auto a = w.intake.handleWremUriAdded(one);
  auto b = w.intake.handleWremUriAdded(other);
  ASSERT_TRUE(rt::pumpUntil(
      [&] {
        return std::count_if(w.host->log.begin(), w.host->log.end(),
                             [](const std::string& l) { return l.rfind("upsert", 0) == 0; }) == 2;
      },
      std::chrono::seconds(5)));
  w.host->writeGate->complete();
  EXPECT_TRUE(run(a).added);
  EXPECT_TRUE(run(b).added);
}

TEST(IntakeSerial, AFailedIntakeLetsTheNextOneRun) {
  IntakeWorld w;
  w.host->closeFails = true;
  auto failed = w.intake.handleWremUriAdded(v1Link(kId, 'a'));
  auto next = w.intake.handleWremUriAdded(v1Link(kId, 'a'));
  rt::pumpUntil([&] { return failed.done() && next.done(); }, std::chrono::seconds(5));
  ASSERT_TRUE(failed.failed());
  EXPECT_TRUE(run(next).added);
  EXPECT_FALSE(w.intake.busyWith(kId));
}

}  // namespace
}  // namespace velmo::contacts::intake_test
