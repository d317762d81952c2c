#include "runtime/stores.h"

#include <gtest/gtest.h>

using namespace velmo::rt;

TEST(Preferences, TypedValuesUnderThePrefixAndACacheThatFollowsWrites) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  store->raw()["other.key"] = std::string("not ours");
  Preferences::installStore(store);
  Preferences* p = Preferences::instance().get();
  EXPECT_TRUE(p->setInt("count", 3).get());
  EXPECT_TRUE(p->setDouble("scale", 3.0).get());
  EXPECT_TRUE(p->setStringList("langs", {"de", "fr"}).get());
  EXPECT_EQ(p->getInt("count"), 3);
  EXPECT_FALSE(p->getDouble("count").has_value());
  EXPECT_EQ(p->getDouble("scale"), 3.0);
  EXPECT_EQ(store->raw().count("options.count"), 1u);
  EXPECT_TRUE(p->clear().get());
  EXPECT_FALSE(p->containsKey("count"));
  EXPECT_EQ(store->raw().size(), 1u);  // the foreign key survives clear
  Preferences::installStore(nullptr);
  EXPECT_THROW(Preferences::instance().get(), std::logic_error);
}

TEST(SecureStorage, WritingNoneRemoves) {
  auto s = std::make_shared<MemorySecureStorage>();
  installSecureStorage(s);
  secureStorage().write("wrem.db.passphrase", SecureString("00ff")).get();
  EXPECT_EQ(secureStorage().read("wrem.db.passphrase").get()->view(), "00ff");
  secureStorage().write("wrem.db.passphrase", std::nullopt).get();
  EXPECT_FALSE(secureStorage().read("wrem.db.passphrase").get().has_value());
  installSecureStorage(nullptr);
}
