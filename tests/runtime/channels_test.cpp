#include "runtime/channels.h"

#include <gtest/gtest.h>

using namespace velmo;
using namespace velmo::rt;
using codec::Value;

class Channels : public testing::Test {
 protected:
  Messenger m;
};

TEST_F(Channels, InProcessAnswersTakePrecedenceOverTheHost) {
  int hostCalls = 0;
  m.setHost([&](const std::string&, Bytes) -> Task<Reply> {
    hostCalls++;
    return ready(Reply(codec::encodeSuccess(Value("from host"))));
  });
  m.setAnswer("wrem/platform", MethodChannel::answerer([](const codec::MethodCall& c) -> Task<Value> {
    if (c.method == "bootCount") co_return Value(std::int32_t{-1});
    throw NotImplemented(c.method, "wrem/platform");
  }));
  MethodChannel platform("wrem/platform", &m);
  MethodChannel desktop("velmo/desktop", &m);
  EXPECT_EQ(platform.invokeMethod("bootCount").get(), Value(std::int32_t{-1}));
  EXPECT_THROW(platform.invokeMethod("lastExit2").get(), NotImplemented);
  EXPECT_EQ(desktop.invokeMethod("trayState").get(), Value("from host"));
  EXPECT_EQ(hostCalls, 1);
}

TEST_F(Channels, UnansweredChannelsAreNotImplemented) {
  MethodChannel phoneOnly("velmo/net", &m);
  EXPECT_THROW(phoneOnly.invokeMethod("state").get(), NotImplemented);
  m.setHost([](const std::string&, Bytes) -> Task<Reply> { return ready(Reply()); });
  EXPECT_THROW(phoneOnly.invokeMethod("state").get(), NotImplemented);
}

TEST_F(Channels, ErrorsCarryCodeMessageAndDetails) {
  m.setAnswer("plugins.secure", MethodChannel::answerer(
                                    [](const codec::MethodCall&) -> Task<Value> {
                                      throw PlatformError("desktop", std::string("secrets live in the vault on desktop"),
                                                          Value(std::int32_t{7}));
                                      co_return nullptr;
                                    },
                                    "desktop"));
  m.setAnswer("wrem/tools", MethodChannel::answerer(
                                [](const codec::MethodCall&) -> Task<Value> {
                                  throw std::runtime_error("disk gone");
                                  co_return nullptr;
                                },
                                "desktop"));
  try {
    MethodChannel("plugins.secure", &m).invokeMethod("read").get();
    FAIL();
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "desktop");
    EXPECT_EQ(e.message(), "secrets live in the vault on desktop");
    EXPECT_EQ(e.details(), Value(std::int32_t{7}));
  }
  try {
    MethodChannel("wrem/tools", &m).invokeMethod("freeBytes").get();
    FAIL();
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "desktop");
    EXPECT_EQ(e.message(), "disk gone");
  }
}

TEST_F(Channels, HostMessagesReachTheirHandlerAsync) {
  Completer<Value> later;
  MethodChannel desktop("velmo/desktop", &m);
  desktop.setMethodCallHandler([&](const codec::MethodCall& c) -> Task<Value> {
    if (c.method != "quit") throw NotImplemented(c.method, "velmo/desktop");
    co_return co_await later.task();
  });
  auto reply = m.deliver("velmo/desktop", codec::encodeMethodCall({"quit", nullptr}));
  EXPECT_FALSE(reply.done());
  later.complete(Value(nullptr));
  ASSERT_TRUE(reply.get().has_value());
  EXPECT_TRUE(codec::decodeEnvelope(*reply.get()).ok);
  EXPECT_FALSE(m.deliver("velmo/desktop", codec::encodeMethodCall({"frame", nullptr})).get().has_value());
  EXPECT_FALSE(m.deliver("other", codec::encodeMethodCall({"x", nullptr})).get().has_value());
  // A message that does not decode gets the empty reply too.
  EXPECT_FALSE(m.deliver("velmo/desktop", Bytes{0xff}).get().has_value());
}
