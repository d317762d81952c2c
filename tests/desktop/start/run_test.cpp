// Start with the computer: the Exec quoting, the entry's off switches, the
// AppImage path and the autostart file itself.
#include <gtest/gtest.h>

#include "desktop/desk_run.h"
#include "start_util.h"

namespace velmo::desktop {
namespace {
using testing::wait;

TEST(DesktopRunTest, ExecQuoting) {
  struct Case {
    std::string path;
    std::optional<std::string> exec;
  } cases[] = {
      {"/usr/bin/velmo", "\"/usr/bin/velmo\""},
      {"/opt/my apps/velmo", "\"/opt/my apps/velmo\""},
      {"/opt/$x/velmo", "\"/opt/\\\\$x/velmo\""},
      {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
      {"/opt/100%/velmo", "\"/opt/100%%/velmo\""},
      {"/opt/a\nb", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExec(c.path), c.exec) << c.path;
}

TEST(DesktopRunTest, EntrySaysOff) {
  struct Case {
    const char* text;
    bool off;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\n", false},
      {"[Desktop Entry]\nHidden=true\n", true},
      {"[Desktop Entry]\r\n  Hidden = true  \r\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", true},
      {"[Desktop Entry]\nX-KDE-Plasma-Autostart-enabled=false\n", true},
      {"[Desktop Entry]\nx-gnome-autostart-enabled=false\n", false},
      {"[Other]\nHidden=true\n", false},
      {"Hidden=true\n[Desktop Entry]\n", true},
      {"[Desktop Entry]\n#Hidden=true\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(entrySaysOff(c.text), c.off) << c.text;
}

TEST(DesktopRunTest, StartPlaceAndTheAutostartFile) {
  testing::TempDir dir;
  Environment env{{"APPIMAGE", "/home/u/Velmo.AppImage"}, {"APPDIR", "/tmp/.mount_x"}};
  EXPECT_EQ(linuxStartFile("/tmp/.mount_x/usr/bin/velmo", env), "/home/u/Velmo.AppImage");
  EXPECT_EQ(linuxStartFile("/usr/bin/velmo", env), "/usr/bin/velmo");
  EXPECT_EQ(startPlaceHere(nullptr, nullptr, Environment{}, "/p", false), nullptr);
  EXPECT_TRUE(startPlaceHere(nullptr, nullptr, Environment{{"FLATPAK_ID", ""}}, "/p", false)->portal());

  auto place = startPlaceHere(nullptr, nullptr, Environment{{"XDG_CONFIG_HOME", "rel"}, {"HOME", dir.path()}},
                              "/opt/my velmo", false);
  auto* linux = dynamic_cast<LinuxStart*>(place.get());
  ASSERT_NE(linux, nullptr);
  EXPECT_EQ(linux->file(), dir.path() + "/.config/autostart/app.velmo.Velmo.desktop");
  EXPECT_EQ(wait(place->read()), StartAnswer::off);
  EXPECT_EQ(wait(place->set(true)), StartAnswer::on);
  auto text = testing::rawRead(linux->file());
  EXPECT_EQ(std::string(text.begin(), text.end()), autostartEntry("\"/opt/my velmo\""));
  EXPECT_EQ(wait(place->read()), StartAnswer::on);
  EXPECT_EQ(wait(place->set(false)), StartAnswer::off);
  EXPECT_FALSE(testing::rawExists(linux->file()));

  LinuxStart bad(dir / "auto", "/opt/a\nb");
  EXPECT_EQ(wait(bad.set(true)), StartAnswer::refused);
}

TEST(DesktopRunTest, ARefusedPortalChangesNothing) {
  testing::FakeRunner runner;
  std::map<std::string, std::string> vault;
  VaultReader read = [&](const std::string& k) -> std::optional<std::string> {
    auto it = vault.find(k);
    if (it == vault.end()) return std::nullopt;
    return it->second;
  };
  VaultWriter write = [&](const std::string& k, const std::string& v) -> rt::Task<void> {
    vault[k] = v;
    co_return;
  };
  PortalStart portal(ChannelPortal(DeskChannel(&runner.messenger)), read, write);
  runner.answers["autostart"] = [](const codec::Value&) { return codec::Value(false); };
  EXPECT_EQ(wait(portal.set(true)), StartAnswer::refused);
  EXPECT_TRUE(vault.empty());
  runner.answers["autostart"] = [](const codec::Value&) { return codec::Value(true); };
  EXPECT_EQ(wait(portal.set(true)), StartAnswer::on);
  EXPECT_EQ(wait(portal.read()), StartAnswer::on);
  EXPECT_EQ(runner.calls.back().second.text("reason"), "Velmo starts in the tray when you sign in to this computer.");
}

}  // namespace
}  // namespace velmo::desktop
