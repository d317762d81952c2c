// The automatic download rules and the file-wait table: which networks count
// as unmetered on the desktop, the default and stored rules per kind, and the
// table published whole on every change.
#include <gtest/gtest.h>

#include "app/db/container.h"
#include "media/file_waits.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::media {
namespace {

TEST(Unmetered, TheDesktopCountsEverythingButCellularData) {
  using K = NetKind;
  struct Case {
    std::vector<K> kinds;
    bool desktop, phone;
  };
  for (const Case& c : {Case{{K::wifi}, true, true}, Case{{K::ethernet}, true, true}, Case{{K::mobile}, false, false},
                        Case{{K::vpn}, true, false}, Case{{K::other}, true, false},
                        Case{{K::vpn, K::mobile}, false, false}, Case{{K::wifi, K::mobile}, true, true},
                        Case{{K::none}, false, false}, Case{{}, false, false}}) {
    std::string name;
    for (K k : c.kinds) name += std::to_string(static_cast<int>(k)) + " ";
    SCOPED_TRACE(name);
    EXPECT_EQ(unmeteredIn(c.kinds, true), c.desktop);
    EXPECT_EQ(unmeteredIn(c.kinds, false), c.phone);
  }
}

class Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<rt::MemoryPreferencesStore>();
    rt::Preferences::installStore(store_);
  }
  void TearDown() override { rt::Preferences::installStore(nullptr); }
  AutoGets load(const db::WremContainer& c = db::WremContainer::everyday()) { return rt::waitFor(loadAutoGet(c)); }
  std::shared_ptr<rt::MemoryPreferencesStore> store_;
};

TEST_F(Rules, DefaultsFetchPicturesAnywhereAndVideosAndFilesUnmetered) {
  const AutoGets rules = load();
  struct Case {
    std::optional<std::string> name;
    std::optional<GetKind> kind;
    bool metered, unmetered;
  };
  for (const Case& c : {Case{std::nullopt, GetKind::photo, true, true}, Case{"clip.MP4", GetKind::video, false, true},
                        Case{"notes.pdf", GetKind::file, false, true}, Case{"voice.ogg", std::nullopt, true, true},
                        Case{"voice.wav", std::nullopt, true, true}}) {
    SCOPED_TRACE(c.name.value_or("(picture)"));
    EXPECT_EQ(getKindOf(c.name), c.kind);
    EXPECT_EQ(autoGets(rules, c.kind, false), c.metered);
    EXPECT_EQ(autoGets(rules, c.kind, true), c.unmetered);
  }
}

TEST_F(Rules, StoredRulesAreKeptPerContainerAndUnknownNamesFallBack) {
  rt::waitFor(saveAutoGet(GetKind::photo, AutoGet::never, db::WremContainer::everyday()));
  rt::waitFor(saveAutoGet(GetKind::file, AutoGet::always, db::WremContainer::quiet()));
  const AutoGets everyday = load();
  EXPECT_EQ(everyday.at(GetKind::photo), AutoGet::never);
  EXPECT_FALSE(autoGets(everyday, GetKind::photo, true)) << "pictures wait even unmetered";
  EXPECT_EQ(everyday.at(GetKind::file), AutoGet::wifi) << "the decoy's rule is its own";
  EXPECT_EQ(load(db::WremContainer::quiet()).at(GetKind::file), AutoGet::always);

  auto* prefs = rt::waitFor(rt::Preferences::instance());
  rt::waitFor(prefs->setString(vault::settingKey(db::WremContainer::everyday(), "velmo.get.video"), "sometimes"));
  EXPECT_EQ(load().at(GetKind::video), AutoGet::wifi);
  EXPECT_EQ(*prefs->getString(vault::settingKey(db::WremContainer::everyday(), "velmo.get.photo")), "never");
}

class WaitTable : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFileWaitsForTest();
    listening_ = fileWaits().addListener([this] { seen_.push_back(fileWaits().value()); });
  }
  void TearDown() override {
    fileWaits().removeListener(listening_);
    resetFileWaitsForTest();
  }
  rt::ScopedVirtualClock clock_;
  std::vector<FileWaits> seen_;
  std::uint64_t listening_ = 0;
};

TEST_F(WaitTable, EveryChangePublishesTheWholeTable) {
  const FileWait w{100, WaitState::asks, AutoGet::wifi, 0};
  setFileWait("a", w);
  setFileWait("a", w);
  EXPECT_EQ(seen_.size(), 1u) << "the same wait again changes nothing";
  setFileWait("b", w.copyWith(WaitState::paused, 0.5));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].size(), 1u) << "a listener's earlier table stays as it was";
  EXPECT_EQ(seen_[1].at("b"), (FileWait{100, WaitState::paused, AutoGet::wifi, 0.5}));

  fileWaitFetching("a", false);
  EXPECT_EQ(seen_.size(), 2u) << "stopping what never moved is no news";
  fileWaitFetching("a", true);
  EXPECT_EQ(seen_.size(), 3u) << "a nudge";
  EXPECT_TRUE(fileWaitMoving("a", clock_->nowMs()));

  fileWaitShare("none", 0.5);
  EXPECT_EQ(seen_.size(), 3u);
  clock_->advance(60'000);
  fileWaitShare("a", 0.25);
  EXPECT_EQ(seen_.back().at("a"), (FileWait{100, WaitState::coming, AutoGet::wifi, 0.25}));
  EXPECT_TRUE(fileWaitMoving("a", clock_->nowMs() + kWaitStillMs - 1)) << "the share moved";
  EXPECT_FALSE(fileWaitMoving("a", clock_->nowMs() + kWaitStillMs));

  setFileWait("a", std::nullopt);
  EXPECT_FALSE(fileWaitMovedAt("a")) << "its movement goes with it";
  EXPECT_FALSE(fileWaitLeft("a"));
}

TEST_F(WaitTable, KeepOnlyWaitsDropsWhatTheRebuildDidNotFind) {
  const FileWait w{1, WaitState::asks, AutoGet::never, 0};
  setFileWait("kept", w);
  setFileWait("gone", w);
  const std::set<std::string> before{"kept", "gone"};
  setFileWait("new", w);  // made while the rows were read
  const std::size_t n = seen_.size();
  keepOnlyWaits({"kept", "gone", "new"}, before);
  EXPECT_EQ(seen_.size(), n) << "nothing removed, nothing published";
  keepOnlyWaits({"kept"}, before);
  ASSERT_EQ(seen_.size(), n + 1);
  EXPECT_EQ(fileWaits().value().size(), 2u);
  EXPECT_TRUE(fileWaitOf("kept"));
  EXPECT_TRUE(fileWaitOf("new"));
}

}  // namespace
}  // namespace velmo::media
