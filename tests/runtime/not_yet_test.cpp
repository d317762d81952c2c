// The stand-in of a neighbour not built yet: it says so once per call and
// refuses where it decides safety.
#include "runtime/not_yet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace velmo;

class Gate {
 public:
  virtual ~Gate() = default;
  virtual bool allows(const std::string& peer) = 0;
  virtual void open() = 0;
};

class NotYetGate final : public Gate, public rt::NotYet {
 public:
  NotYetGate() : rt::NotYet("Gate") {}
  bool allows(const std::string&) override {
    asked("allows");
    return false;
  }
  void open() override { throw refused("open"); }
};

class RealGate final : public Gate {
 public:
  bool allows(const std::string&) override { return true; }
  void open() override {}
};

TEST(NotYet, TracesEachCallOnceAndRefuses) {
  rt::resetNotYetAsked();
  std::vector<std::string> lines;
  rt::setNotYetSink([&](const std::string& l) { lines.push_back(l); });
  NotYetGate gate;
  EXPECT_FALSE(gate.allows("a"));
  EXPECT_FALSE(gate.allows("b"));
  try {
    gate.open();
    ADD_FAILURE() << "open went through";
  } catch (const rt::NotYetError& e) {
    EXPECT_STREQ(e.what(), "Gate.open is not built yet");
  }
  EXPECT_THROW(gate.open(), rt::NotYetError);
  rt::setNotYetSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"not yet: Gate.allows", "not yet: Gate.open"}));
  EXPECT_EQ(rt::notYetAsked(), (std::vector<std::string>{"Gate.allows", "Gate.open"}));
}

TEST(NotYet, TellsStandInsFromRealImplementations) {
  NotYetGate stand;
  RealGate real;
  const Gate& a = stand;
  const Gate& b = real;
  EXPECT_TRUE(rt::isNotYet(a));
  EXPECT_FALSE(rt::isNotYet(b));
  EXPECT_EQ(stand.portName(), "Gate");
}

}  // namespace
