// The desktop start in the real program under Xvfb, on data folders it cannot
// simply open: files without their vault file, a vault file that is a folder,
// a folder that cannot be written, a damaged vault, a disk that fills after the
// first run, and a Secret Service that never answers. Each shows its message
// and loses nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
using namespace velmo::testing::desk;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassphrase = "correct horse battery staple";

// The messages, as the program words them.
std::string noVaultText(const std::string& folder) {
  return "Velmo's folder, " + folder +
         ", holds files but not vault.kv, the file that locks them, so Velmo has not opened it and has deleted "
         "nothing. If you moved vault.kv, put it back in that folder and start Velmo again. Start fresh deletes "
         "what Velmo keeps in this folder and sets Velmo up anew; files that Velmo did not make stay.";
}
std::string vaultNotFileText(const std::string& path) {
  return "Velmo's lock file, " + path +
         ", is not a file that Velmo can read, so Velmo will not open. Put the right vault.kv back in its place, "
         "then start Velmo again.";
}
std::string notWritableText(const std::string& folder) {
  return "Velmo cannot write to its folder, " + folder +
         ", so it will not open. Make the folder writable for your account, then start Velmo again.";
}
const std::string kDamagedText =
    "Velmo's lock file, vault.kv, is damaged: its key is right, but what it locks does not open. Velmo changed "
    "nothing. A Velmo backup brings everything back.";

// Velmo's own files of an earlier run, as the start finds them without "vault.kv".
const std::vector<std::string> kOwnFiles = {"docs/k2.db",   "docs/k3.db",   "docs/k4.db",
                                            "docs/wrem.db", "docs/tor/torrc", "support/engine.state"};

// Every file that was there before is there after, byte for byte.
void expectKept(const std::map<std::string, std::uint64_t>& before, const std::map<std::string, std::uint64_t>& after,
                const std::string& what) {
  for (const auto& [path, sum] : before) {
    auto it = after.find(path);
    ASSERT_NE(it, after.end()) << what << ": " << path << " went";
    EXPECT_EQ(it->second, sum) << what << ": " << path << " changed";
  }
}

// A read-only bind mount of a folder over itself, undone at the end.
struct ReadOnly {
  explicit ReadOnly(const std::string& folder) : path(folder) {
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    mounted = true;
    held = ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnly() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  bool mounted = false, held = false;
};

WindowDriver::Options inHome(const KeptHome& home) {
  WindowDriver::Options o;
  o.home = home.path;
  o.env["VELMO_TRACE"] = "1";
  return o;
}

// Ends the program with a term signal and waits for it. A stop screen does not
// watch the signals (the start stopped before it set them up): the signal ends
// it as it ends any program.
void endWithTerm(WindowDriver& app, bool watched = true) {
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  const int status = app.waitExit(30000);
  if (watched) {
    EXPECT_EQ(status, 0);
  } else {
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
  }
}

// The first run: a passphrase is chosen and the vault made; answers once the boot's splash shows.
bool firstRunWithPassphrase(WindowDriver& app, const KeptHome& home) {
  if (!choosePassphrase(app, home.path, kPassphrase)) return false;
  const bool splash = app.find("Velmo start splash", 60000).has_value();
  EXPECT_TRUE(splash) << traceOf(home.path);
  return splash;
}

}  // namespace

// Data folders that the start must not open as they are: each shows its
// message, and every file stays as it was.
TEST(DeskFirstRunWindow, AFolderThatCannotBeOpenedAsItIsShowsItsMessageAndLosesNothing) {
  struct Case {
    const char* name;
    std::function<void(const std::string& data)> make;
    std::function<std::string(const std::string& data)> text;
    bool readOnly = false;
    bool startFresh = false;  // the message comes with the Start fresh choice
  };
  const std::vector<Case> cases = {
      {"Velmo's files without vault.kv",
       [](const std::string& d) {
         for (const auto& f : kOwnFiles) putFile(d + "/" + f, "own " + f);
       },
       noVaultText, false, true},
      {"an unknown file beside them",
       [](const std::string& d) {
         for (const auto& f : kOwnFiles) putFile(d + "/" + f, "own " + f);
         putFile(d + "/notes.txt", "mine");
       },
       noVaultText, false, true},
      {"vault.kv a folder",
       [](const std::string& d) {
         putFile(d + "/vault.kv/inside", "x");
         putFile(d + "/docs/wrem.db", "db");
       },
       [](const std::string& d) { return vaultNotFileText(d + "/vault.kv"); }},
      {"a folder that cannot be written",
       [](const std::string& d) {
         putFile(d + "/vault.kv", std::string(16384, 'v'));
         putFile(d + "/docs/wrem.db", "db");
         fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
       },
       notWritableText, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeptHome home;
    ASSERT_FALSE(home.path.empty());
    c.make(home.data());
    std::unique_ptr<ReadOnly> ro;
    if (c.readOnly) {
      ro = std::make_unique<ReadOnly>(home.data());
      if (!ro->held) {
        std::cerr << "skipped: no read-only mount can be made here\n";
        continue;
      }
    }
    const auto before = fileSums(home.data());
    {
      WindowDriver app(inHome(home));
      ASSERT_TRUE(app.connect()) << "velmo did not come up";
      const std::string text = c.text(home.data());
      const bool shown = app.find(text, 30000).has_value();
      app.screenshot(std::string("desk-stop-") + std::to_string(&c - cases.data()));
      EXPECT_TRUE(shown) << text << "\n" << traceOf(home.path);
      EXPECT_EQ(app.find("Start fresh", shown ? 2000 : 0).has_value(), c.startFresh);
      EXPECT_FALSE(app.find("Lock Velmo on this computer", 200).has_value()) << "no first run over these files";
      endWithTerm(app, false);
    }
    expectKept(before, fileSums(home.data()), c.name);
  }
}

// Start fresh, chosen and confirmed, clears Velmo's own files, keeps the one it
// did not make, and goes on to the first run.
TEST(DeskFirstRunWindow, StartFreshClearsOnlyVelmosOwnFilesAndGoesOnToTheFirstRun) {
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  for (const auto& f : kOwnFiles) putFile(home.data() + "/" + f, "own " + f);
  putFile(home.data() + "/notes.txt", "mine");
  const auto before = fileSums(home.data());
  WindowDriver app(inHome(home));
  ASSERT_TRUE(app.connect());
  ASSERT_TRUE(app.find(noVaultText(home.data()), 30000)) << traceOf(home.path);
  ASSERT_TRUE(press(app, "Start fresh"));
  ASSERT_TRUE(app.find("Delete everything on this computer?", 10000));
  // Back first: nothing goes.
  ASSERT_TRUE(press(app, "Back"));
  ASSERT_TRUE(app.find(noVaultText(home.data()), 10000));
  expectKept(before, fileSums(home.data()), "after Back");
  ASSERT_TRUE(press(app, "Start fresh"));
  ASSERT_TRUE(press(app, "Delete and start fresh"));
  ASSERT_TRUE(app.find("Lock Velmo on this computer", 30000)) << traceOf(home.path);
  app.screenshot("desk-start-fresh-first-run");
  const auto after = fileSums(home.data());
  for (const auto& f : kOwnFiles) EXPECT_EQ(after.count(f), 0u) << f;
  ASSERT_EQ(after.count("notes.txt"), 1u);
  EXPECT_EQ(after.at("notes.txt"), before.at("notes.txt"));
  endWithTerm(app);
}

// A vault whose passphrase slot is whole but whose body is changed or cut short:
// the right passphrase is told that the file is damaged, not that it is wrong,
// and the file stays as it is.
TEST(DeskFirstRunWindow, ADamagedVaultTellsTheRightPassphraseThatItIsDamagedAndStaysAsItIs) {
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  {
    WindowDriver app(inHome(home));
    ASSERT_TRUE(app.connect());
    ASSERT_TRUE(firstRunWithPassphrase(app, home));
    endWithTerm(app);
  }
  const std::string vaultPath = home.data() + "/vault.kv";
  std::string whole;
  {
    std::ifstream in(vaultPath, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GE(whole.size(), 16384u);
  struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
  };
  const Damage damages[] = {
      {"a byte flipped in the body",
       [](std::string b) {
         b[b.size() / 2] = char(b[b.size() / 2] ^ 0x40);
         return b;
       }},
      {"cut short", [](std::string b) { return b.substr(0, b.size() - 5000); }},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    std::ofstream(vaultPath, std::ios::binary | std::ios::trunc) << d.apply(whole);
    const auto before = fileSums(home.data());
    WindowDriver app(inHome(home));
    ASSERT_TRUE(app.connect());
    ASSERT_TRUE(app.find("Velmo is locked", 30000)) << traceOf(home.path);
    ASSERT_TRUE(typeInto(app, "Passphrase", kPassphrase));
    ASSERT_TRUE(press(app, "Open Velmo"));
    const bool told = app.find(kDamagedText, 60000).has_value();
    app.screenshot(std::string("desk-damaged-") + std::to_string(&d - damages));
    EXPECT_TRUE(told) << traceOf(home.path);
    EXPECT_FALSE(app.find("Velmo start splash", 200).has_value());
    endWithTerm(app);
    const auto after = fileSums(home.data());
    for (const auto& [path, sum] : before) {
      if (path == "trace.txt") continue;
      ASSERT_EQ(after.count(path), 1u) << path;
      EXPECT_EQ(after.at(path), sum) << path;
    }
  }
}

// A disk that fills after the first run: the onboarding's last step cannot keep
// its mark, and the boot failure says so at once; the vault stays as it was.
TEST(DeskFirstRunWindow, ADiskThatFillsAfterTheFirstRunShowsTheFailureAndKeepsTheVault) {
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  const std::string disk = home.path + "/data";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=48m,mode=0700") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  WindowDriver app(inHome(home));
  ASSERT_TRUE(app.connect());
  ASSERT_TRUE(firstRunWithPassphrase(app, home));
  ASSERT_TRUE(app.find("Begin", 60000)) << traceOf(home.path);
  ASSERT_TRUE(walkToInvite(app)) << traceOf(home.path);
  // Fill the disk to the last byte.
  {
    std::ofstream fill(disk + "/filler", std::ios::binary);
    const std::string block(1 << 16, 'f');
    while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
    }
    std::ofstream tail(disk + "/filler-tail", std::ios::binary);
    while (tail.put('f') && tail.flush()) {
    }
  }
  const auto vaultBefore = fileSums(home.data()).at("vault.kv");
  ASSERT_TRUE(press(app, "Not now \u00B7 add people later"));
  const bool failed = app.find("Velmo could not start", 15000).has_value();
  app.screenshot("desk-full-disk");
  EXPECT_TRUE(failed) << traceOf(home.path);
  EXPECT_FALSE(app.find("Select a chat", 200).has_value()) << "no home that the next start would not know of";
  endWithTerm(app);
  EXPECT_EQ(fileSums(home.data()).at("vault.kv"), vaultBefore);
}

// A Secret Service that takes every call and answers none: the first run offers
// the passphrase within a few seconds, not after the bus's own time-outs.
TEST(DeskFirstRunWindow, ASecretServiceThatNeverAnswersHoldsTheFirstRunOnlyAFewSeconds) {
  MockBus secrets({"--silent-secrets"});
  ASSERT_TRUE(secrets.ready());
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  const auto started = std::chrono::steady_clock::now();
  WindowDriver app(inHome(home));
  ASSERT_TRUE(app.connect());
  const auto up = std::chrono::steady_clock::now();
  const bool offered = app.find("Lock with this passphrase", 30000).has_value();
  const auto now = std::chrono::steady_clock::now();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - up).count();
  const auto all = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  ASSERT_TRUE(offered) << traceOf(home.path);
  std::cerr << "started " << all << " ms ago, up for " << waited << " ms\n";
  // From the program's window being up (its start-up under the sanitizers on a
  // busy machine is not the keyring's doing).
  EXPECT_LT(waited, 5000) << "the first run came after " << waited << " ms\n" << traceOf(home.path);
  EXPECT_FALSE(app.find("Add a passphrase", 200).has_value()) << "a keyring that does not answer is none";
  endWithTerm(app);
}
