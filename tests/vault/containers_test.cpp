// The four containers: setting keys, names, what counts as on disk, the wipe of
// a container's files and the sweep at start.
#include <regex>

#include "tests/vault/vault_fixture.h"
#include "vault/containers.h"

namespace velmo::vault::test {
namespace {

const WremContainer& everyday() { return WremContainer::everyday(); }
const WremContainer& decoy() { return WremContainer::quiet(); }
const WremContainer& vaultC() { return WremContainer::vault(); }
const WremContainer& decoyVault() { return WremContainer::decoyVault(); }

class Containers : public VaultTest {};

TEST_F(Containers, SettingKeysFollowThePrefixOfTheirContainer) {
  struct Case {
    const WremContainer* c;
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {&everyday(), "send_mode", "send_mode"},     {&decoy(), "send_mode", "send_mode"},
      {&decoyVault(), "send_mode", "send_mode"},   {&everyday(), "my_handle", "my_handle"},
      {&vaultC(), "my_handle", "my_handle"},       {&decoy(), "my_handle", "d.my_handle"},
      {&decoyVault(), "my_handle", "d.my_handle"}, {&decoy(), "velmo.backup.last", "d.velmo.backup.last"},
      {&decoy(), "icon_changed", "icon_changed"},
  };
  for (const auto& c : cases) EXPECT_EQ(settingKey(*c.c, c.name), c.key) << c.name;
  try {
    settingKey(everyday(), "no_such_setting");
    FAIL() << "an unknown name is an error";
  } catch (const db::ArgumentError& e) {
    EXPECT_STREQ(e.what(), "setting no_such_setting is on neither list");
  }
  EXPECT_EQ(perContainerKeys().size(), 30u);
  EXPECT_EQ(sharedKeys().size(), 62u);
}

TEST_F(Containers, NamesBindingsAndFolders) {
  EXPECT_EQ(allContainers().size(), 4u);
  EXPECT_EQ(containerById("00000000000000000000000000000002"), &decoy());
  EXPECT_EQ(containerById("5"), nullptr);
  EXPECT_EQ(bindingText(bindingOf(decoy())), "Binding.quiet");
  EXPECT_EQ(bindingText(bindingOf(vaultC())), "Binding.extending");
  EXPECT_TRUE(isQuiet(decoy()));
  EXPECT_TRUE(isQuiet(decoyVault()));
  EXPECT_FALSE(isQuiet(vaultC()));
  EXPECT_EQ(extendedOf(decoyVault()), &decoy());
  EXPECT_EQ(extendedOf(everyday()), nullptr);
  EXPECT_EQ(decoy().chatKey("peer-x"), "00000000000000000000000000000002|peer-x");

  db::setDesktopNaming(true);
  EXPECT_EQ(decoy().dbFile(), "k2.db");
  EXPECT_EQ(decoy().suffix(), "_k2");
  db::setDesktopNaming(false);
  EXPECT_EQ(decoy().dbFile(), "wrem_d.db");
  EXPECT_EQ(decoy().suffix(), "_d");
  EXPECT_EQ(folderNames(decoy())[0], "media_k2");
  db::setDesktopNaming(true);
  EXPECT_EQ(folderNames(decoy())[0], "media_k2");

  EXPECT_EQ(folderNames(everyday()), (std::vector<std::string>{"media", "wallpapers"}));
  EXPECT_EQ(folderNames(vaultC()), (std::vector<std::string>{"media_k3", "media_v", "wallpapers_k3", "wallpapers_v"}));
  EXPECT_EQ(folderNames(decoy()), (std::vector<std::string>{"media_k2", "media_d", "wallpapers_k2", "wallpapers_d"}));

  EXPECT_TRUE(std::regex_match(std::string(everyday().newKey().view()), std::regex("^[0-9a-f]{64}$")));
  EXPECT_TRUE(std::regex_match(std::string(decoy().newKey().view()), std::regex("^x'[0-9a-f]{64}'$")));
}

TEST_F(Containers, OnDiskSeesDatabaseCompanionsAndDeepFilesButNotEmptyFolders) {
  EXPECT_FALSE(run(onDisk(decoy())));
  writeFile(doc("k2.db-journal"), "j");
  EXPECT_TRUE(run(onDisk(decoy())));
  fs::remove(doc("k2.db-journal"));
  fs::create_directories(doc("media_k2/a/b/c"));
  fs::create_directories(doc("wallpapers_d/x"));
  EXPECT_FALSE(run(onDisk(decoy())));
  writeFile(doc("media_d/a/b/c/deep.jpg"), "p");
  EXPECT_TRUE(run(onDisk(decoy())));
}

TEST_F(Containers, WipingTheDecoyTakesItsFilesKeyAndSettingsButAVaultKeepsTheSharedOnes) {
  writeFile(doc("k2.db"), "db");
  writeFile(doc("k2.db-wal"), "wal");
  writeFile(doc("media_k2/p.jpg"), "picture");
  writeFile(doc("wallpapers_d/w.jpg"), "wall");
  writeFile(doc("k4.db"), "dv");
  writeFile(doc("media_k4/v.jpg"), "hidden");
  putItem("wrem.d.key", "x'00'");
  putItem("d.my_handle", "decoy-handle");
  putItem("my_handle", "everyday-handle");
  auto* prefs = run(rt::Preferences::instance());
  run(prefs->setString("d.ghost_on", "1"));
  run(prefs->setString("ghost_on", "1"));

  run(wipeFiles(decoyVault()));
  EXPECT_FALSE(present(doc("k4.db")));
  EXPECT_FALSE(present(doc("media_k4")));
  EXPECT_EQ(item("wrem.d.key"), "x'00'");
  EXPECT_EQ(item("d.my_handle"), "decoy-handle");

  run(wipeFiles(decoy()));
  EXPECT_FALSE(present(doc("k2.db")));
  EXPECT_FALSE(present(doc("k2.db-wal")));
  EXPECT_FALSE(present(doc("media_k2")));
  EXPECT_FALSE(present(doc("wallpapers_d")));
  EXPECT_EQ(item("wrem.d.key"), "<none>");
  EXPECT_EQ(item("d.my_handle"), "<none>");
  EXPECT_EQ(item("my_handle"), "everyday-handle");
  EXPECT_FALSE(prefs->containsKey("d.ghost_on"));
  EXPECT_TRUE(prefs->containsKey("ghost_on"));

  writeFile(doc("wrem.db"), "everyday");
  writeFile(doc("media/e.jpg"), "e");
  run(wipeFiles(everyday()));
  EXPECT_TRUE(present(doc("wrem.db")));
  EXPECT_TRUE(present(doc("media/e.jpg")));
}

TEST_F(Containers, TheContainerListReadsLooselyAndIsAlwaysWritten) {
  putItem(kContainersItem, ",00000000000000000000000000000002,,");
  EXPECT_EQ(run(listedContainers()), (std::set<std::string>{"00000000000000000000000000000002"}));
  run(listContainer(false));
  EXPECT_EQ(item(kContainersItem), "");
  run(listContainer(true));
  EXPECT_EQ(item(kContainersItem), "00000000000000000000000000000002");
  run(listContainer(true));
  EXPECT_EQ(item(kContainersItem), "00000000000000000000000000000002");
  run(store_->remove(kContainersItem));
  EXPECT_TRUE(run(listedContainers()).empty());
}

TEST_F(Containers, TheSweepWipesWhatIsStaleByListAndPinTable) {
  struct Case {
    bool decoyListed;
    bool table;
    bool decoyStays, vaultStays, decoyVaultStays;
  };
  const Case cases[] = {
      {true, true, true, true, true},
      {true, false, true, false, false},
      {false, true, false, true, false},
      {false, false, false, false, false},
  };
  for (const auto& c : cases) {
    writeFile(doc("k2.db"), "d");
    writeFile(doc("k3.db"), "v");
    writeFile(doc("media_k4/x.jpg"), "dv");
    writeFile(doc("wrem.db"), "e");
    std::set<std::string> listed;
    if (c.decoyListed) listed.insert(decoy().id);
    int swept = 0;
    afterSweepHook() = [&] { ++swept; };
    run(sweepContainers(listed, c.table));
    EXPECT_EQ(present(doc("k2.db")), c.decoyStays) << c.decoyListed << c.table;
    EXPECT_EQ(present(doc("k3.db")), c.vaultStays) << c.decoyListed << c.table;
    EXPECT_EQ(present(doc("media_k4/x.jpg")), c.decoyVaultStays) << c.decoyListed << c.table;
    EXPECT_TRUE(present(doc("wrem.db")));
    EXPECT_EQ(swept, 1);
  }
  afterSweepHook() = nullptr;
}

}  // namespace
}  // namespace velmo::vault::test
