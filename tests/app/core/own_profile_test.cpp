// The own avatar per side in the secure store, the profile photo pick (on the
// desktop every pick that got a picture ends unclean, its picker copy
// shredded), and chat wallpapers: a chat's wall and the default read over a
// real database (never failing), and the wallpaper pick that stores nothing
// when a lock or a container switch came between the pick and the store.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/chat_walls.h"
#include "app/db/common.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/own_avatar.h"
#include "core_fixture.h"
#include "vault/lock_state.h"

namespace coretest {

namespace {

namespace fs = std::filesystem;

template <class T>
auto onProfileDb(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

using Bytes = std::vector<std::uint8_t>;

Bytes madePicture(const std::string& what, const std::string& ext) {
  const std::string p = "/tmp/velmo-own-" + std::to_string(::getpid()) + "." + ext;
  EXPECT_EQ(std::system(("convert " + what + " " + p + " 2>/dev/null").c_str()), 0);
  std::ifstream in(p, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(in)), {});
  ::unlink(p.c_str());
  return out;
}

// A pick's reach, recorded; the host's picture operations are the program's
// unless told otherwise.
class FakePickLinks final : public PhotoPickLinks {
 public:
  rt::Task<std::optional<Bytes>> camera() override { return rt::ready(shot); }
  rt::Task<std::optional<media::PickerFile>> gallery() override {
    asked.push_back("gallery");
    if (dropped) return rt::failedWith<std::optional<media::PickerFile>>(vault::LockDropped());
    return rt::ready(picked);
  }
  rt::Task<Bytes> read(media::PickerFile file) override {
    asked.push_back("read " + file.path);
    if (!readable) return rt::failedWith<Bytes>(std::runtime_error("unreadable"));
    return rt::ready(bytes);
  }
  rt::Task<void> shred(std::vector<media::PickerFile> files) override {
    for (const auto& f : files) asked.push_back("shred " + f.path);
    return rt::ready();
  }
  rt::Task<Bytes> shrinkJpeg(Bytes b) override {
    asked.push_back("shrinkJpeg");
    if (host) return rt::ready(std::move(b));
    return program->shrinkJpeg(std::move(b));
  }
  rt::Task<Bytes> squareJpeg(Bytes b, PhotoCrop c) override {
    asked.push_back("squareJpeg");
    if (host) return rt::ready(square);
    return program->squareJpeg(std::move(b), c);
  }
  bool stillShown() override { return shown; }
  rt::Task<std::optional<PhotoCrop>> crop(Bytes) override {
    asked.push_back("crop");
    return rt::ready(cropped);
  }
  void note(const std::string& line) override { notes.push_back(line); }

  std::shared_ptr<PhotoPickLinks> program = appPhotoPickLinks();
  std::optional<Bytes> shot;
  std::optional<media::PickerFile> picked = media::PickerFile{.path = "/tmp/picked.jpg"};
  bool dropped = false, readable = true, host = false, shown = true;
  Bytes bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  Bytes square;
  std::optional<PhotoCrop> cropped = PhotoCrop{0, 0, 100};
  std::vector<std::string> asked, notes;
};

}  // namespace

class OwnProfileTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = fs::temp_directory_path() / ("velmo-core-profile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    db::setDocumentsDir(dir.string());
    everyday = db::Session::plain(db::liveDb());
    db::setCurrentSession(everyday);
    db::setNoteSink([this](const std::string& line) { notes.push_back(line); });
  }
  void TearDown() override {
    db::setNoteSink(nullptr);
    settle();
    onProfileDb(db::liveDb()->close());
    CoreTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::optional<std::string> item(const std::string& key) {
    auto v = onProfileDb(store->read(key));
    if (!v) return std::nullopt;
    return std::string(v->view());
  }
  bool noted(const std::string& start) const {
    for (const auto& n : notes)
      if (n.rfind(start, 0) == 0) return true;
    return false;
  }
  fs::path dir;
  db::SessionPtr everyday;
  std::vector<std::string> notes;
};

TEST_F(OwnProfileTest, TheAvatarIsKeptPerSideAndReadBackAsANumber) {
  bool quiet = false;
  int told = 0;
  OwnAvatar avatar([&] { return quiet; }, [&] { ++told; });
  onProfileDb(avatar.setMyAvatar(7));
  EXPECT_EQ(item("my_avatar"), "7");
  EXPECT_EQ(avatar.myAvatar(), 7);
  EXPECT_EQ(told, 1);

  // The decoy side changes only its own value, under its own key.
  quiet = true;
  EXPECT_FALSE(avatar.myAvatar());
  onProfileDb(avatar.setMyAvatar(300));
  EXPECT_EQ(item("d.my_avatar"), "300");
  EXPECT_EQ(item("my_avatar"), "7");
  EXPECT_EQ(avatar.myAvatar(), 300);
  quiet = false;
  EXPECT_EQ(avatar.myAvatar(), 7);

  onProfileDb(avatar.setMyAvatar(std::nullopt));
  EXPECT_FALSE(item("my_avatar")) << "none deletes the item";
  onProfileDb(avatar.loadMyAvatar());
  EXPECT_FALSE(avatar.myAvatar());
  for (const char* stored : {"12x", "", " 5", "1.5", "99999999999999999999"}) {
    onProfileDb(store->write("my_avatar", rt::SecureString(stored)));
    onProfileDb(avatar.loadMyAvatar());
    EXPECT_FALSE(avatar.myAvatar()) << "'" << stored << "' reads as none";
  }
  onProfileDb(store->write("my_avatar", rt::SecureString("-41")));
  onProfileDb(avatar.loadMyAvatar());
  EXPECT_EQ(avatar.myAvatar(), -41);
}

TEST_F(OwnProfileTest, APickOnTheDesktopEndsUncleanWithItsCopyShredded) {
  auto links = std::make_shared<FakePickLinks>();
  bool taken = false;
  auto take = [&](Bytes) { taken = true; };
  EXPECT_EQ(onProfileDb(pickProfilePhoto(links, PhotoFrom::gallery, take)), PhotoPicked::unclean);
  EXPECT_EQ(links->asked, (std::vector<std::string>{"gallery", "read /tmp/picked.jpg", "shred /tmp/picked.jpg",
                                                     "shrinkJpeg"}))
      << "the desktop's host draws nothing upright";
  EXPECT_FALSE(taken);

  // Without a camera on the desktop nothing is shot.
  EXPECT_EQ(onProfileDb(pickProfilePhoto(links, PhotoFrom::camera, take)), PhotoPicked::none);

  struct Case {
    const char* what;
    std::function<void(FakePickLinks&)> setUp;
    PhotoPicked answer;
    bool crops;
  };
  const Case cases[] = {
      {"nothing picked", [](FakePickLinks& l) { l.picked.reset(); }, PhotoPicked::none, false},
      {"the lock switched containers", [](FakePickLinks& l) { l.dropped = true; }, PhotoPicked::none, false},
      {"an unreadable pick", [](FakePickLinks& l) { l.readable = false; }, PhotoPicked::unclean, false},
      {"the crop cancelled", [](FakePickLinks& l) { l.host = true; l.cropped.reset(); }, PhotoPicked::none, true},
      {"the screen gone", [](FakePickLinks& l) { l.host = true; l.shown = false; }, PhotoPicked::none, false},
      {"an empty square", [](FakePickLinks& l) { l.host = true; }, PhotoPicked::unclean, true},
  };
  for (const Case& c : cases) {
    auto l = std::make_shared<FakePickLinks>();
    c.setUp(*l);
    EXPECT_EQ(onProfileDb(pickProfilePhoto(l, PhotoFrom::gallery, take)), c.answer) << c.what;
    const bool cropped = std::find(l->asked.begin(), l->asked.end(), "crop") != l->asked.end();
    EXPECT_EQ(cropped, c.crops) << c.what;
    const bool read = std::find(l->asked.begin(), l->asked.end(), "read /tmp/picked.jpg") != l->asked.end();
    const bool shredded = std::find(l->asked.begin(), l->asked.end(), "shred /tmp/picked.jpg") != l->asked.end();
    EXPECT_EQ(shredded, read) << c.what << ": a read pick is shredded in every case";
  }
  EXPECT_FALSE(taken);

  // A host that answers in the forms asked gives a cleaned photo.
  auto l = std::make_shared<FakePickLinks>();
  l->host = true;
  l->square = madePicture("-size 512x512 xc:orange", "jpg");
  Bytes photo;
  EXPECT_EQ(onProfileDb(pickProfilePhoto(l, PhotoFrom::gallery, [&](Bytes b) { photo = std::move(b); })),
            PhotoPicked::photo);
  EXPECT_FALSE(photo.empty());
}

TEST_F(OwnProfileTest, AChatFollowsTheDefaultAndReadingNeverFails) {
  const db::Session& s = *everyday;
  onProfileDb(db::liveDb()->setDefaultWallpaper("dusk", std::nullopt));
  db::Db conn = onProfileDb(db::liveDb()->open());
  onProfileDb(conn->execute("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen) VALUES "
                            "('amy', '', '', 0, 0), ('bo', '', '', 0, 0), ('cy', '', '', 0, 0)"));
  onProfileDb(s.setChatAtmosphere("bo", std::string_view("snow")));
  onProfileDb(s.setChatAtmosphere("cy", std::string_view("photo")));

  EXPECT_TRUE(onProfileDb(followsDefault("amy")));
  EXPECT_FALSE(onProfileDb(followsDefault("bo")));
  EXPECT_EQ(onProfileDb(chatWall("amy")).atmo, controls::Atmo::dusk) << "no value of its own: the default";
  EXPECT_EQ(onProfileDb(chatWall("bo")).atmo, controls::Atmo::snow);
  const controls::ChatWall gone = onProfileDb(chatWall("cy"));
  EXPECT_EQ(gone.atmo, controls::Atmo::none) << "a photo whose row is gone shows the plain backdrop";
  EXPECT_FALSE(gone.photo);

  const Bytes jpeg = madePicture("-size 40x30 xc:navy", "jpg");
  ASSERT_TRUE(onProfileDb(s.setChatPhoto("cy", jpeg)));
  const controls::ChatWall photo = onProfileDb(chatWall("cy"));
  ASSERT_TRUE(photo.photo);
  EXPECT_EQ(*photo.photo, jpeg);
  EXPECT_TRUE(onProfileDb(chatWall("cy")).sameAs(photo));
  EXPECT_FALSE(onProfileDb(chatWall("cy")) == photo) << "separate reads hold separate bytes";

  onProfileDb(conn->execute("DROP TABLE wallpapers"));
  EXPECT_EQ(onProfileDb(defaultWall()).atmo, controls::Atmo::none);
  EXPECT_TRUE(noted("wallpaper: no default read (")) << "the failure leaves its line";
  EXPECT_EQ(onProfileDb(chatWall("amy")).atmo, controls::Atmo::none);
  EXPECT_EQ(onProfileDb(chatWall("cy")).atmo, controls::Atmo::none);
  EXPECT_TRUE(noted("wallpaper: not read ("));
}

TEST_F(OwnProfileTest, AWallpaperIsStoredOnlyForTheSessionThePickBeganIn) {
  const Bytes jpeg = madePicture("-size 64x48 xc:teal", "jpg");
  std::vector<Picked> failures;
  int keeps = 0;
  bool keepAnswer = true;
  KeepWall keep = [&](db::SessionPtr, Bytes cleaned) {
    ++keeps;
    EXPECT_FALSE(cleaned.empty());
    return rt::ready(keepAnswer);
  };
  auto onFailure = [&](Picked p) { failures.push_back(p); };

  class Links final : public WallPickLinks {
   public:
    rt::Task<std::optional<media::PickerFile>> pick() override {
      if (dropped) return rt::failedWith<std::optional<media::PickerFile>>(vault::LockDropped());
      if (during) during();
      return rt::ready(std::optional<media::PickerFile>(media::PickerFile{.path = "/tmp/wall.jpg"}));
    }
    rt::Task<Bytes> read(media::PickerFile) override {
      if (!readable) return rt::failedWith<Bytes>(std::runtime_error("gone"));
      return rt::ready(bytes);
    }
    rt::Task<void> shred(std::vector<media::PickerFile> files) override {
      shredded += files.size();
      return rt::ready();
    }
    void note(const std::string& line) override { notes.push_back(line); }
    bool dropped = false, readable = true;
    std::function<void()> during;
    Bytes bytes;
    std::size_t shredded = 0;
    std::vector<std::string> notes;
  };
  auto links = std::make_shared<Links>();
  links->bytes = jpeg;

  EXPECT_EQ(onProfileDb(pickWallpaperPhoto(links, onFailure, keep)), Picked::kept);
  EXPECT_EQ(keeps, 1);
  EXPECT_EQ(links->shredded, 1u);

  links->dropped = true;
  EXPECT_EQ(onProfileDb(pickWallpaperPhoto(links, onFailure, keep)), Picked::none) << "a lock during the pick";
  links->dropped = false;
  // Another container's databases by the time the picture is stored.
  auto other = std::make_shared<db::WremDb>(db::WremContainer::vault());
  links->during = [other] { db::setCurrentSession(db::Session::plain(other)); };
  EXPECT_EQ(onProfileDb(pickWallpaperPhoto(links, onFailure, keep)), Picked::none);
  EXPECT_EQ(keeps, 1) << "nothing was stored";
  EXPECT_TRUE(failures.empty()) << "quiet outcomes tell nobody";
  links->during = nullptr;
  db::setCurrentSession(everyday);

  keepAnswer = false;
  EXPECT_EQ(onProfileDb(pickWallpaperPhoto(links, onFailure, keep)), Picked::missed);
  links->bytes = Bytes{1, 2, 3};
  EXPECT_EQ(onProfileDb(pickWallpaperPhoto(links, onFailure, keep)), Picked::unclean);
  links->readable = false;
  EXPECT_EQ(onProfileDb(pickWallpaperPhoto(links, onFailure, keep)), Picked::unclean);
  ASSERT_EQ(links->notes.size(), 1u);
  EXPECT_EQ(links->notes[0].rfind("wallpaper: the pick did not read (", 0), 0u);
  EXPECT_EQ(failures, (std::vector<Picked>{Picked::missed, Picked::unclean, Picked::unclean}));
  EXPECT_EQ(links->shredded, 5u) << "the copy goes whenever a picture was picked, also when unread";
}

}  // namespace coretest
