// The attach trays: staging rules (repeats, the cap of 10, empty and too-big
// files), pasted pictures, thumbnails, the send plan, hand-offs with their
// owned copies, and the lock that empties every tray.
#include <gtest/gtest.h>

#include "../desktop_test_util.h"
#include "desktop/attach_tray.h"
#include "desktop/clipboard.h"
#include "desktop/lock_notice.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/worker.h"

namespace velmo::desktop {
namespace {

using testing::rawExists;
using testing::rawRead;
using testing::rawWrite;
using testing::TempDir;

TrayLimit limitOf(std::int64_t bytes) {
  return [bytes] { return rt::ready(bytes); };
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeskTrays::resetForTesting();
    deskLockNotice().locked = [this] { return locked; };
    savedDecode = AttachTray::decode();
    savedDecodePicture = AttachTray::decodePicture();
    savedShredder = DeskTrays::shredder();
    // Thumbnails are decoded only where a test asks for them.
    AttachTray::decode() = [](std::string) { return rt::ready(PictureRef()); };
    AttachTray::decodePicture() = [](rt::SecureBytes) { return rt::ready(PictureRef()); };
  }
  void TearDown() override {
    DeskTrays::resetForTesting();
    deskLockNotice().locked = nullptr;
    AttachTray::decode() = savedDecode;
    AttachTray::decodePicture() = savedDecodePicture;
    DeskTrays::shredder() = savedShredder;
    rt::waitWorkersIdle(std::chrono::seconds(10));
  }
  std::string file(const std::string& name, std::size_t size) {
    const std::string p = dir / name;
    rawWrite(p, testing::pattern(size, static_cast<unsigned>(name.size())));
    return p;
  }
  // An owned copy in a folder of its own, as a hand-off makes it.
  std::string ownedCopy(const std::string& name) {
    const std::string folder = dir / ("copy-" + name);
    rt::plainFileSystem()->directory(folder)->create(true);
    const std::string p = folder + "/" + name;
    rawWrite(p, testing::pattern(100, 9));
    return p;
  }
  void lock(bool on) {
    locked = on;
    deskLockNotice().moved.notifyListeners();
  }
  static std::vector<std::string> pathsOf(const AttachTray& t) {
    std::vector<std::string> out;
    for (const auto& it : t.items()) out.push_back(it->path);
    return out;
  }
  bool shredded(const std::string& p) {
    return rt::pumpUntil([&] { return !rawExists(p); }, std::chrono::seconds(10));
  }

  TempDir dir;
  bool locked = false;
  std::function<rt::Task<PictureRef>(std::string)> savedDecode;
  std::function<rt::Task<PictureRef>(rt::SecureBytes)> savedDecodePicture;
  std::function<rt::Task<void>(std::string)> savedShredder;
};

TEST_F(TrayTest, RepeatsAreStagedOnceAndOnlyRegularFilesCount) {
  auto tray = std::make_shared<AttachTray>();
  int told = 0;
  auto sub = rt::listen(*tray, [&] { ++told; });
  const auto a = file("a.txt", 10);
  rt::plainFileSystem()->directory(dir / "folder")->create(true);
  rt::waitFor(tray->add({a, a, dir / "folder", dir / "missing"}, limitOf(1000)));
  rt::waitFor(tray->add({a}, limitOf(1000)));
  EXPECT_EQ(pathsOf(*tray), (std::vector<std::string>{a}));
  EXPECT_EQ(tray->items()[0]->name, "a.txt");
  EXPECT_EQ(tray->items()[0]->size, 10);
  EXPECT_EQ(tray->items()[0]->kind, TrayKind::file);
  EXPECT_FALSE(tray->line());
  EXPECT_EQ(told, 2);
  // Nothing usable: nothing happens at all.
  rt::waitFor(tray->add({dir / "folder"}, limitOf(1000)));
  EXPECT_EQ(told, 2);
}

TEST_F(TrayTest, TheCapOfTenKeepsWhatIsStaged) {
  auto tray = std::make_shared<AttachTray>();
  rt::waitFor(tray->add({file("first.txt", 5)}, limitOf(1000)));
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(file("n" + std::to_string(i) + ".txt", 5));
  rt::waitFor(tray->add(ten, limitOf(1000)));
  ASSERT_EQ(tray->items().size(), 10u);
  EXPECT_EQ(tray->items()[9]->path, ten[8]);  // nine of the ten
  EXPECT_EQ(tray->line(), "Up to 10 at a time");
  // A pasted picture into a full tray says the same and adds nothing.
  tray->say("other");
  rt::waitFor(tray->addPicture(rt::SecureBytes(std::vector<std::uint8_t>{1, 2, 3}), limitOf(1000)));
  EXPECT_EQ(tray->items().size(), 10u);
  EXPECT_EQ(tray->line(), "Up to 10 at a time");
}

TEST_F(TrayTest, EmptyAndTooBigFiles) {
  auto tray = std::make_shared<AttachTray>();
  const auto empty = file("empty.txt", 0);
  rt::waitFor(tray->add({empty}, limitOf(1000)));
  EXPECT_TRUE(tray->isEmpty());
  EXPECT_FALSE(tray->line());  // skipped without a message
  EXPECT_FALSE(tray->shown());

  const auto big = file("big.bin", 3000);
  const auto small = file("small.png", 20);
  rt::waitFor(tray->add({big, small}, limitOf(2048)));
  EXPECT_EQ(pathsOf(*tray), (std::vector<std::string>{small}));
  EXPECT_EQ(tray->items()[0]->kind, TrayKind::photo);
  ASSERT_TRUE(tray->line());
  EXPECT_EQ(*tray->line(), fileTooBigLine()(3000, 2048));
  EXPECT_NE(tray->line()->find("This file is"), std::string::npos);

  // A later add that refuses nothing clears the message.
  rt::waitFor(tray->add({file("fine.txt", 4)}, limitOf(2048)));
  EXPECT_FALSE(tray->line());
  EXPECT_EQ(tray->items().size(), 2u);
  // Removing items clears a line too; the last one leaves the tray not shown.
  tray->say("something");
  tray->remove(tray->items()[0]);
  EXPECT_FALSE(tray->line());
  tray->remove(tray->items()[0]);
  EXPECT_FALSE(tray->shown());
  tray->remove(std::make_shared<TrayItem>());  // not in the tray: nothing
}

TEST_F(TrayTest, TheLockIsTestedBeforeAndAfterTheLimit) {
  auto tray = std::make_shared<AttachTray>();
  const auto a = file("a.txt", 10);
  locked = true;
  rt::waitFor(tray->add({a}, limitOf(100)));
  rt::waitFor(tray->addPicture(rt::SecureBytes(std::vector<std::uint8_t>{1}), limitOf(100)));
  EXPECT_TRUE(tray->isEmpty());
  locked = false;

  rt::Completer<std::int64_t> limit;
  auto adding = tray->add({a}, [limit] { return limit.task(); });
  rt::Completer<std::int64_t> limit2;
  auto pasting = tray->addPicture(rt::SecureBytes(std::vector<std::uint8_t>{1}), [limit2] { return limit2.task(); });
  locked = true;  // locks while the limit is asked for
  limit.complete(100);
  limit2.complete(100);
  rt::waitFor(adding);
  rt::waitFor(pasting);
  EXPECT_TRUE(tray->isEmpty());
}

TEST_F(TrayTest, PastedPictures) {
  auto tray = std::make_shared<AttachTray>();
  const std::vector<std::uint8_t> bytes = {5, 6, 7, 8};
  rt::waitFor(tray->addPicture(rt::SecureBytes(bytes), limitOf(100)));
  rt::waitFor(tray->addPicture(rt::SecureBytes(bytes), limitOf(100), std::string("cat.png")));
  ASSERT_EQ(tray->items().size(), 2u);
  const auto& first = *tray->items()[0];
  const auto& second = *tray->items()[1];
  EXPECT_EQ(first.path.rfind("pasted:", 0), 0u);
  EXPECT_NE(first.path, second.path);  // the same bytes, two items
  EXPECT_EQ(first.name, "Pasted picture");
  EXPECT_EQ(second.name, "cat.png");
  EXPECT_EQ(first.kind, TrayKind::photo);
  EXPECT_EQ(first.size, 4);
  EXPECT_EQ(trayBytes(first), bytes);

  rt::waitFor(tray->addPicture(rt::SecureBytes(std::vector<std::uint8_t>(101, 1)), limitOf(100)));
  EXPECT_EQ(tray->items().size(), 2u);
  EXPECT_EQ(tray->line(), fileTooBigLine()(101, 100));
  rt::waitFor(tray->addPicture(rt::SecureBytes(), limitOf(100)));
  EXPECT_EQ(tray->items().size(), 2u);
  // A pasted picture names no file: removing it shreds nothing.
  std::vector<std::string> shreds;
  DeskTrays::shredder() = [&](std::string p) {
    shreds.push_back(p);
    return rt::ready();
  };
  tray->clear();
  EXPECT_TRUE(shreds.empty());
}

TEST_F(TrayTest, ThumbnailsAtTheirWidthAndOnlyForItemsStillThere) {
  AttachTray::decode() = savedDecode;
  auto tray = std::make_shared<AttachTray>();
  DibPixels wide{320, 160, std::vector<std::uint8_t>(320 * 160 * 4, 200)};
  const auto png = *pngOfRgba(wide);
  const std::string photo = dir / "wide.png";
  rawWrite(photo, png);
  int told = 0;
  auto sub = rt::listen(*tray, [&] { ++told; });
  rt::waitFor(tray->add({photo, file("doc.pdf", 10)}, limitOf(1 << 20)));
  ASSERT_TRUE(rt::pumpUntil([&] { return tray->items()[0]->thumb != nullptr; }, std::chrono::seconds(10)));
  EXPECT_EQ(tray->items()[0]->thumb->width(), 160);
  EXPECT_EQ(tray->items()[0]->thumb->height(), 80);
  EXPECT_FALSE(tray->items()[1]->thumb);  // not a photo: no thumbnail asked
  EXPECT_EQ(told, 2);

  // A thumbnail that arrives after its item left is not kept.
  rt::Completer<PictureRef> late;
  AttachTray::decodePicture() = [late](rt::SecureBytes) { return late.task(); };
  rt::waitFor(tray->addPicture(rt::SecureBytes(png.data(), png.size()), limitOf(1 << 20)));
  auto item = tray->items().back();
  tray->remove(item);
  late.complete(decodeTrayBytes(png));
  EXPECT_FALSE(item->thumb);
  // Undecodable bytes give none.
  EXPECT_FALSE(decodeTrayBytes(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(decodeTrayThumb(dir / "missing.png"));
}

TEST_F(TrayTest, KindsAndThePlan) {
  struct Case {
    const char* path;
    TrayKind kind;
  };
  for (const auto& c : std::vector<Case>{{"/a/b.JPG", TrayKind::photo},
                                         {"x.jpeg", TrayKind::photo},
                                         {"x.webp", TrayKind::photo},
                                         {"x.Bmp", TrayKind::photo},
                                         {"x.gif", TrayKind::file},
                                         {"clip.MOV", TrayKind::video},
                                         {"clip.mkv", TrayKind::video},
                                         {"a.3g2", TrayKind::video},
                                         {"notes.txt", TrayKind::file},
                                         {"/a.png/file", TrayKind::file},
                                         {"noext", TrayKind::file}}) {
    EXPECT_EQ(trayKindOf(c.path), c.kind) << c.path;
  }
  auto item = [](const char* path) {
    auto it = std::make_shared<TrayItem>();
    it->path = path;
    it->kind = trayKindOf(path);
    return it;
  };
  auto photo = item("p.png");
  auto f1 = item("a.pdf");
  auto f2 = item("b.zip");
  auto plan = trayPlan({f1, photo, f2}, "hello");
  EXPECT_EQ(plan.media, (std::vector<TrayItemRef>{photo}));
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files[0], std::make_pair(f1, std::string()));
  EXPECT_EQ(plan.files[1], std::make_pair(f2, std::string()));
  auto filesOnly = trayPlan({f1, f2}, "hello");
  EXPECT_TRUE(filesOnly.media.empty());
  EXPECT_EQ(filesOnly.files[0].second, "hello");
  EXPECT_EQ(filesOnly.files[1].second, "");
}

TEST_F(TrayTest, TraysByKeyAndHandOffs) {
  auto a = DeskTrays::of("1|peer");
  EXPECT_EQ(DeskTrays::of("1|peer"), a);
  EXPECT_NE(DeskTrays::of("2|peer"), a);
  EXPECT_TRUE(DeskTrays::lockListening());

  int raised = 0;
  auto sub = rt::listen(DeskTrays::handedIn(), [&] { ++raised; });
  const auto copy = ownedCopy("shot.png");
  DeskTrays::handOff("1|group:g", TrayHandoff{copy, std::nullopt, std::nullopt, true});
  DeskTrays::handOff("1|group:g", TrayHandoff{std::nullopt, rt::SecureBytes(std::vector<std::uint8_t>{1}), "x", false});
  EXPECT_EQ(raised, 2);
  EXPECT_TRUE(DeskTrays::isOwned(copy));
  auto taken = DeskTrays::takeHandedOff("1|group:g");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].path, copy);
  EXPECT_TRUE(DeskTrays::takeHandedOff("1|group:g").empty());
  EXPECT_TRUE(DeskTrays::takeHandedOff("never").empty());
}

TEST_F(TrayTest, OwnedCopiesAreShreddedOnlyWhenLetGo) {
  auto tray = DeskTrays::of("1|notes");
  const auto sentCopy = ownedCopy("sent.png");
  const auto clearedCopy = ownedCopy("cleared.png");
  const auto removedCopy = ownedCopy("removed.png");
  const auto dropped = file("dropped.png", 30);  // the user's own file
  for (const auto& p : {sentCopy}) DeskTrays::handOff("1|notes", TrayHandoff{p, std::nullopt, std::nullopt, true});
  DeskTrays::takeHandedOff("1|notes");
  rt::waitFor(tray->add({sentCopy, dropped}, limitOf(1000)));

  // Sending: the copies stay while they are being sent, and go after.
  auto items = tray->take();
  EXPECT_TRUE(tray->isEmpty());
  rt::pumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(rawExists(sentCopy));
  AttachTray::sent(items);
  EXPECT_TRUE(shredded(sentCopy));
  EXPECT_TRUE(shredded(rt::dirName(sentCopy)));  // its folder went with it
  EXPECT_TRUE(rawExists(dropped));                 // never touched

  // Clearing (not sending) and removing shred at once.
  DeskTrays::handOff("1|notes", TrayHandoff{clearedCopy, std::nullopt, std::nullopt, true});
  DeskTrays::handOff("1|notes", TrayHandoff{removedCopy, std::nullopt, std::nullopt, true});
  DeskTrays::takeHandedOff("1|notes");
  rt::waitFor(tray->add({clearedCopy, removedCopy, dropped}, limitOf(1000)));
  tray->remove(tray->items()[1]);
  EXPECT_TRUE(shredded(removedCopy));
  tray->clear();
  EXPECT_TRUE(shredded(clearedCopy));
  EXPECT_TRUE(rawExists(dropped));
}

TEST_F(TrayTest, LockingEmptiesEveryTrayAndNothingComesBack) {
  std::vector<std::string> shreds;
  DeskTrays::shredder() = [&](std::string p) {
    shreds.push_back(p);
    return shredOwnedCopy(p);
  };
  auto chat = DeskTrays::of("1|peer");
  auto group = DeskTrays::of("1|group:g");
  const auto staged = ownedCopy("staged.png");
  const auto waiting = ownedCopy("waiting.png");
  DeskTrays::handOff("1|peer", TrayHandoff{staged, std::nullopt, std::nullopt, true});
  DeskTrays::takeHandedOff("1|peer");
  rt::waitFor(chat->add({staged}, limitOf(1000)));
  rt::waitFor(group->addPicture(rt::SecureBytes(std::vector<std::uint8_t>{1, 2}), limitOf(1000)));
  group->say("a line");
  DeskTrays::handOff("1|group:g", TrayHandoff{waiting, std::nullopt, std::nullopt, true});
  int raised = 0;
  auto sub = rt::listen(DeskTrays::handedIn(), [&] { ++raised; });

  lock(true);
  EXPECT_FALSE(chat->shown());
  EXPECT_FALSE(group->shown());
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(DeskTrays::waitingCount("1|group:g"), 0u);
  EXPECT_TRUE(shredded(staged));
  EXPECT_TRUE(shredded(waiting));  // the dropped hand-off's copy too
  EXPECT_EQ(shreds.size(), 2u);

  // A hand-off while locked is dropped and its copy shredded at once.
  const auto late = ownedCopy("late.png");
  DeskTrays::handOff("1|peer", TrayHandoff{late, std::nullopt, std::nullopt, true});
  EXPECT_EQ(DeskTrays::waitingCount("1|peer"), 0u);
  EXPECT_TRUE(shredded(late));

  lock(false);
  EXPECT_TRUE(chat->isEmpty());
  EXPECT_TRUE(group->isEmpty());
  EXPECT_TRUE(DeskTrays::takeHandedOff("1|peer").empty());
  EXPECT_TRUE(DeskTrays::takeHandedOff("1|group:g").empty());
}

TEST_F(TrayTest, AFailedShredIsIgnored) {
  DeskTrays::shredder() = [](std::string) { return rt::failedWith<void>(std::runtime_error("disk gone")); };
  const auto copy = ownedCopy("x.png");
  TrayHandoff{copy, std::nullopt, std::nullopt, true}.drop();
  EXPECT_FALSE(DeskTrays::isOwned(copy));
  DeskTrays::shredder() = [](std::string) -> rt::Task<void> { throw std::runtime_error("no shredder"); };
  TrayHandoff{copy, std::nullopt, std::nullopt, true}.drop();
  TrayHandoff{copy, std::nullopt, std::nullopt, false}.drop();  // not owned: nothing
}

TEST_F(TrayTest, TheDefaultShredderZeroesTheCopyAndKeepsOtherFiles) {
  const auto copy = ownedCopy("a.png");
  const auto companion = rt::dirName(copy) + "/other.txt";
  rawWrite(companion, {1, 2, 3});
  rt::waitFor(shredOwnedCopy(copy));
  EXPECT_FALSE(rawExists(copy));
  EXPECT_TRUE(rawExists(companion));  // the folder is not empty: it stays
  rt::waitFor(shredOwnedCopy(dir / "missing/none.png"));
  // A link is removed, never followed.
  const auto target = file("target.txt", 10);
  const std::string link = dir / "link.png";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  rt::waitFor(shredOwnedCopy(link));
  EXPECT_EQ(rawRead(target), testing::pattern(10, static_cast<unsigned>(std::string("target.txt").size())));
}

}  // namespace
}  // namespace velmo::desktop
