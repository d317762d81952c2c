// Launch-time tidying: the ten-minute cut-off against the real everyday
// database, the busy and decoy guards, the group leftovers and a failed repair.
#include <filesystem>
#include <fstream>

#include "app/db/container.h"
#include "app/db/wrem_db.h"
#include "core_fixture.h"

namespace coretest {

class TidyTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto& s = fakes();
    s.shredFile = [this](std::string p) {
      shredded.push_back(std::filesystem::path(p).filename().string());
      return rt::ready();
    };
    s.unnamedMedia = [this](std::string db, std::int64_t cutOff) {
      note("unnamedMedia " + db);
      lastCutOff = cutOff;
      return rt::ready(std::vector<std::string>{"/m/a.jpg", "/m/a.jpg.blur"});
    };
    s.fetchPaths = [this](std::string) {
      note("fetchPaths");
      return rt::ready(std::set<std::string>{"/m/running.part"});
    };
    s.strayFetchFiles = [](std::string, std::set<std::string> running) {
      EXPECT_EQ(running.count("/m/running.part"), 1u);
      return std::vector<std::string>{"/m/stray.part"};
    };
    s.staleHeldFiles = [](std::string, std::int64_t) { return std::vector<std::string>{"/m/held.drop"}; };
    s.unnamedWallpapers = [this](std::string, std::int64_t) {
      note("unnamedWallpapers");
      return rt::ready(std::vector<std::string>{"/w/old.png"});
    };
    s.renameNamedWallpapers = [this](std::string) {
      note("renameNamedWallpapers");
      return rt::ready();
    };
    s.dropGroupLeftovers = [this](std::string) {
      note("dropGroupLeftovers");
      return rt::ready(std::vector<std::string>{"/m/g1.jpg", "/f/g1.pdf"});
    };
    s.finishEndedWipes = [this](std::string) {
      note("finishEndedWipes");
      return rt::failedWith<void>(std::runtime_error("notifications"));  // swallowed; the next step runs
    };
  }
  void waitShreds() {
    for (auto& j : app->shredJobs()) finish(j);
  }
  std::vector<std::string> shredded;
  std::int64_t lastCutOff = 0;
};

TEST_F(TidyTest, EveryStepRunsAndShredsInOrder) {
  const std::int64_t boot = clock->nowMs();
  finish(app->tidyAtStart(boot));
  waitShreds();
  EXPECT_EQ(lastCutOff, boot - 600'000);
  EXPECT_LT(at("finishEndedWipes"), at("dropGroupLeftovers"));
  EXPECT_LT(at("dropGroupLeftovers"), at(std::string("unnamedMedia ") + kEverydayDb));
  EXPECT_LT(at("renameNamedWallpapers"), at("unnamedWallpapers"));
  EXPECT_EQ(shredded, (std::vector<std::string>{"g1.jpg", "g1.pdf", "a.jpg", "a.jpg.blur", "stray.part",
                                                "held.drop", "old.png"}));
}

TEST_F(TidyTest, DuringABackupNothingIsListedOrShredded) {
  fakes().backupBusy = [] { return true; };
  finish(app->tidyAtStart(clock->nowMs()));
  waitShreds();
  EXPECT_FALSE(saw(std::string("unnamedMedia ") + kEverydayDb));
  EXPECT_FALSE(saw("fetchPaths"));
  EXPECT_FALSE(saw("unnamedWallpapers"));
  EXPECT_EQ(shredded, (std::vector<std::string>{"g1.jpg", "g1.pdf"}));  // group rows are no listing
}

TEST_F(TidyTest, TheDecoyIsLeftAloneWhileItsVaultIsShutButPresent) {
  fakes().decoyVaultOnDisk = [] { return true; };
  finish(app->_sweepUnnamedMedia(0, kDecoyDb, false));
  EXPECT_FALSE(saw(std::string("unnamedMedia ") + kDecoyDb));
  finish(app->_sweepUnnamedMedia(0, kDecoyDb, true));
  EXPECT_TRUE(saw(std::string("unnamedMedia ") + kDecoyDb));
}

TEST_F(TidyTest, AFailedRepairLeavesEverythingForTheNextStart) {
  fakes().repairVaultMoves = [] { return rt::failedWith<void>(std::runtime_error("half moved")); };
  finish(app->tidyAtStart(clock->nowMs()));
  EXPECT_FALSE(saw("dropGroupLeftovers"));
  EXPECT_FALSE(saw(std::string("unnamedMedia ") + kEverydayDb));
  EXPECT_TRUE(app->shredJobs().empty());
}

TEST_F(TidyTest, AShredJobStopsAtTheFileThatFailed) {
  fakes().shredFile = [this](std::string p) {
    shredded.push_back(std::filesystem::path(p).filename().string());
    if (shredded.size() == 1) return rt::failedWith<void>(std::runtime_error("locked"));
    return rt::ready();
  };
  finish(app->_dropGroupLeftovers(kEverydayDb));
  waitShreds();
  EXPECT_EQ(shredded, (std::vector<std::string>{"g1.jpg"}));
}

// The cut-off against the real everyday database and real files.
TEST_F(TidyTest, MediaNewerThanTenMinutesStays) {
  const auto dir = std::filesystem::temp_directory_path() / ("velmo-core-tidy-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  db::setDocumentsDir(dir.string());
  const auto realNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  clock->setWallMs(realNow);
  auto& s = fakes();
  s.unnamedMedia = [](std::string, std::int64_t cutOff) { return db::liveDb()->unnamedMedia(cutOff); };
  s.fetchPaths = [](std::string) { return rt::ready(std::set<std::string>()); };
  s.strayFetchFiles = [](std::string, std::set<std::string>) { return std::vector<std::string>(); };
  s.staleHeldFiles = [](std::string, std::int64_t) { return std::vector<std::string>(); };
  s.unnamedWallpapers = [](std::string, std::int64_t) { return rt::ready(std::vector<std::string>()); };
  s.dropGroupLeftovers = [](std::string) { return rt::ready(std::vector<std::string>()); };

  rt::waitFor(db::liveDb()->open());
  const std::filesystem::path media = db::WremContainer::everyday().mediaDir();
  std::filesystem::create_directories(media);
  auto made = [&](const char* name, int minutesAgo) {
    std::ofstream(media / name) << "bytes";
    std::filesystem::last_write_time(media / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  };
  made("five.jpg", 5);
  made("eleven.jpg", 11);
  auto tidy = app->tidyAtStart(realNow);
  rt::waitFor(tidy);
  for (auto& j : app->shredJobs()) rt::waitFor(j);
  EXPECT_EQ(shredded, (std::vector<std::string>{"eleven.jpg"}));
  rt::waitFor(db::liveDb()->close());
  std::filesystem::remove_all(dir);
}

}  // namespace coretest
