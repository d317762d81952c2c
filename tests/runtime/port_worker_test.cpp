// Port workers: typed messages in order on the interface thread, commands read
// on the worker, the error notice and the exit notice that always comes last,
// a closed reply port, and a failed spawn.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "runtime/loop.h"
#include "runtime/port_worker.h"

namespace velmo::rt {
namespace {

using Cmd = std::shared_ptr<CommandPort<std::string>>;
using Up = std::variant<Cmd, int, std::string>;

struct Seen {
  std::vector<std::string> log;
  Cmd cmd;
  bool ended = false;
};

std::shared_ptr<ReplyPort<Up>> listen(std::shared_ptr<Seen> seen) {
  return ReplyPort<Up>::open([seen](PortNote<Up> n) {
    if (n.kind == PortNote<Up>::Kind::exit) {
      seen->log.push_back("exit");
      seen->ended = true;
    } else if (n.kind == PortNote<Up>::Kind::error) {
      seen->log.push_back("error " + n.error);
    } else if (auto* c = std::get_if<Cmd>(&*n.message)) {
      seen->cmd = *c;
      seen->log.push_back("port");
    } else if (auto* i = std::get_if<int>(&*n.message)) {
      seen->log.push_back(std::to_string(*i));
    } else {
      seen->log.push_back(std::get<std::string>(*n.message));
    }
  });
}

TEST(PortWorker, MessagesCommandsAndTheExitNoticeInOrder) {
  auto seen = std::make_shared<Seen>();
  auto replies = listen(seen);
  ASSERT_TRUE(spawnPortWorker<Up>(replies, [replies] {
    auto cmd = std::make_shared<CommandPort<std::string>>();
    replies->send(Up{cmd});
    for (int i = 1; i <= 3; ++i) replies->send(Up{i});
    // Waits for the interface thread's command, then answers it.
    std::optional<std::string> got;
    while (!(got = cmd->wait(std::chrono::milliseconds(20)))) {
    }
    replies->send(Up{"heard " + *got});
    cmd->close();
  }));
  ASSERT_TRUE(pumpUntil([&] { return seen->cmd != nullptr; }, std::chrono::seconds(10)));
  seen->cmd->send("finish");
  ASSERT_TRUE(pumpUntil([&] { return seen->ended; }, std::chrono::seconds(10)));
  EXPECT_EQ(seen->log, (std::vector<std::string>{"port", "1", "2", "3", "heard finish", "exit"}));
}

TEST(PortWorker, AnExceptionSendsAnErrorNoticeAndStillTheExit) {
  auto seen = std::make_shared<Seen>();
  auto replies = listen(seen);
  ASSERT_TRUE(spawnPortWorker<Up>(replies, [replies] {
    replies->send(Up{7});
    throw std::runtime_error("broken block");
  }));
  ASSERT_TRUE(pumpUntil([&] { return seen->ended; }, std::chrono::seconds(10)));
  EXPECT_EQ(seen->log, (std::vector<std::string>{"7", "error broken block", "exit"}));
}

TEST(PortWorker, AClosedPortHearsNothingAndAFailedSpawnSendsNothing) {
  auto seen = std::make_shared<Seen>();
  auto replies = listen(seen);
  replies->close();
  ASSERT_TRUE(spawnPortWorker<Up>(replies, [replies] { replies->send(Up{1}); }));
  pumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(seen->log.empty());

  failPortWorkersForTesting(true);
  auto other = std::make_shared<Seen>();
  auto r2 = listen(other);
  EXPECT_FALSE(spawnPortWorker<Up>(r2, [r2] { r2->send(Up{1}); }));
  failPortWorkersForTesting(false);
  pumpFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(other->log.empty());

  // A closed command port drops what is sent and wakes a waiter.
  CommandPort<int> port;
  port.send(1);
  port.close();
  port.send(2);
  EXPECT_EQ(port.take(), std::nullopt);
  EXPECT_EQ(port.wait(std::chrono::milliseconds(1000)), std::nullopt);
}

}  // namespace
}  // namespace velmo::rt
