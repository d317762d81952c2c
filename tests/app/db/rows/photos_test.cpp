// Photo rows: the own photo and what contacts are owed of it, and the
// incoming photo slices with their bounds, pacing and takes.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

constexpr std::int64_t kMinute = 60'000;

class PhotosTest : public RowsDb {
 protected:
  void SetUp() override {
    RowsDb::SetUp();
    // Pictures "decode" unless they begin with 0xFF.
    auto photos = std::make_shared<FakePhotoConverter>();
    photos->take = [](const Blob& b) -> std::optional<Blob> {
      if (!b.empty() && b[0] == 0xFF) return std::nullopt;
      return b;
    };
    withPorts([&](DataPorts& p) { p.photos = photos; });
  }
  static PhotoFrame slice(std::int64_t ver, std::int64_t i, std::int64_t n, Blob bytes) {
    PhotoFrame f;
    f.version = ver;
    f.index = i;
    f.count = n;
    f.bytes = std::move(bytes);
    return f;
  }
  bool take(const std::string& id, const PhotoFrame& f) { return run(db->takePhotoSlice(id, f)); }
  std::int64_t parts(const std::string& id) {
    return num("SELECT COUNT(*) FROM photo_parts WHERE wrem_id = ?", Args{id});
  }
};

TEST_F(PhotosTest, DebtsTakeGrowingStampsAndSpaceNewPhotos) {
  contact("p");
  const std::int64_t t = now() - now() % kMinute + 5000;  // 5 s into a minute
  clock_->setWallMs(t);
  run(db->owePhoto("p", std::int64_t(1), t + 30'000));
  auto peer = run(db->duePhotoPeers(t + 30'000)).at(0);
  EXPECT_EQ(peer.stamp, t - 5000);
  run(db->owePhoto("p", std::int64_t(1), t + 30'000));
  EXPECT_EQ(run(db->duePhotoPeers(t + 30'000)).at(0).stamp, t - 5000 + 1);  // same minute: one above
  run(db->photoLater("p", t - 5000 + 1, t + 99));
  EXPECT_EQ(num("SELECT tries FROM photo_peers"), 1);
  run(db->owePhoto("p", std::nullopt, t + 7));
  EXPECT_EQ(text("SELECT stamp || '/' || next_at || '/' || tries || '/' || IFNULL(want, 'none') FROM photo_peers"),
            std::to_string(t - 5000 + 1) + "/" + std::to_string(t + 7) + "/0/none");
  EXPECT_FALSE(run(db->nextPhotoDue()));

  run(db->owePhoto("p", std::int64_t(1), t));
  const std::int64_t stamp = run(db->duePhotoPeers(t)).at(0).stamp;
  run(db->photoSent("p", 1, stamp - 1));  // an older stamp's outcome changes nothing
  EXPECT_EQ(num("SELECT held FROM photo_peers"), 0);
  run(db->photoSent("p", 1, stamp));
  EXPECT_EQ(text("SELECT held || '/' || IFNULL(want, 'none') || '/' || sent_at FROM photo_peers"),
            "1/none/" + std::to_string(t));
  clock_->setWallMs(t + 5 * kMinute);
  run(db->owePhoto("p", std::int64_t(2), t + 5 * kMinute));
  EXPECT_EQ(run(db->nextPhotoDue()), t + 12 * kMinute);
  run(db->owePhoto("p", std::int64_t(0), t + 5 * kMinute));  // a notice of no photo is not held back
  EXPECT_EQ(run(db->nextPhotoDue()), t + 5 * kMinute);
}

TEST_F(PhotosTest, OnlyMainIdentityContactsThatAreNoSupportChatsGetThePhoto) {
  for (const char* id : {"main", "other", "support"}) contact(id);
  exec("UPDATE contacts SET ident = 1 WHERE wrem_id = 'other'");
  exec("INSERT INTO support_chats (wrem_id, first_at) VALUES ('support', 1)");
  for (const char* id : {"main", "other", "support"}) run(db->owePhoto(id, std::int64_t(5), now()));
  auto due = run(db->duePhotoPeers(now()));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, "main");
  for (const char* id : {"other", "support"}) run(db->owePhoto(id, std::int64_t(0), now()));
  EXPECT_EQ(run(db->duePhotoPeers(now())).size(), 3u);
  exec("UPDATE contacts SET caps = 'pp', back_paired = 1 WHERE wrem_id = 'main'");
  std::map<std::string, PhotoSendFacts> facts;
  for (auto& person : run(db->photoPeople())) facts[person.peer.id] = person.facts;
  EXPECT_TRUE(facts["main"].hasPp && facts["main"].backPaired && facts["main"].mainIdent);
  EXPECT_FALSE(facts["other"].mainIdent);
  EXPECT_TRUE(facts["support"].support && !facts["main"].support);
}

TEST_F(PhotosTest, TheOwnPhotoReadsOrFails) {
  EXPECT_FALSE(run(db->myPhoto()));
  run(db->putMyPhoto(7, Blob{1, 2}));
  EXPECT_EQ(run(db->myPhoto())->photo, (Blob{1, 2}));
  run(db->putMyPhoto(8, std::nullopt));
  auto removed = run(db->myPhoto());
  EXPECT_EQ(removed->ver, 8);
  EXPECT_FALSE(removed->photo);
  // A read that fails is an error, not "no photo" (which would owe every
  // contact a notice that there is none).
  exec("DROP TABLE my_photo");
  EXPECT_NE(errorOf(db->myPhoto()), "");
}

TEST_F(PhotosTest, SlicesAreBoundedBeforeAnythingIsStored) {
  contact("p");
  const std::int64_t v = now();
  EXPECT_FALSE(take("p", slice(v, 0, 9, Blob{1})));                          // more than 8 slices
  EXPECT_FALSE(take("p", slice(v, 3, 3, Blob{1})));                          // place outside the count
  EXPECT_FALSE(take("p", slice(v, 0, 2, Blob(kPhotoSliceBytes + 1, 1))));  // slice too big
  EXPECT_FALSE(take("p", slice(v, 0, 2, Blob{})));
  EXPECT_EQ(parts("p"), 0);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(take("p", slice(v, i, 8, Blob(kPhotoSliceBytes, 2))));
  EXPECT_EQ(parts("p"), 7);
  EXPECT_EQ(num("SELECT SUM(length(part)) FROM photo_parts"), 7 * kPhotoSliceBytes);
  EXPECT_FALSE(take("p", slice(v, 0, 8, Blob(kPhotoSliceBytes, 3))));  // a replaced slice still fits
  EXPECT_TRUE(take("p", slice(v, 7, 8, Blob(kPhotoSliceBytes, 2))));
  EXPECT_EQ(parts("p"), 0);
  EXPECT_EQ(run(db->photosOf("p")).theirs->size(), static_cast<std::size_t>(kPhotoMaxBytes));
}

TEST_F(PhotosTest, VersionsRatesAndSenders) {
  contact("p");
  const std::int64_t t = now();
  EXPECT_FALSE(take("p", slice(t + 86'400'001, 0, 2, Blob{1})));  // more than a day ahead
  EXPECT_FALSE(take("p", slice(7, 0, 2, Blob{1})));
  EXPECT_FALSE(take("p", slice(5, 0, 2, Blob{1})));  // a lower version while 7 is held
  EXPECT_EQ(num("SELECT COUNT(*) FROM photo_parts WHERE ver = 5"), 0);
  EXPECT_FALSE(take("p", slice(7, 1, 3, Blob{2})));  // another count replaces the held set
  EXPECT_EQ(text("SELECT group_concat(total) FROM photo_parts"), "3");
  EXPECT_FALSE(take("p", slice(7, 0, 3, Blob{1})));
  EXPECT_TRUE(take("p", slice(7, 2, 3, Blob{3})));
  EXPECT_EQ(*run(db->photosOf("p")).theirs, (Blob{1, 2, 3}));
  EXPECT_FALSE(take("p", slice(6, 0, 1, Blob{9})));  // not above the version taken

  // A whole photo within ten minutes of the last waits for a later pass.
  clock_->setWallMs(t + 5 * kMinute);
  EXPECT_FALSE(take("p", slice(t, 0, 1, Blob{4})));
  EXPECT_EQ(parts("p"), 1);
  EXPECT_FALSE(run(db->takeWaitingPhotos()));
  clock_->setWallMs(t + 10 * kMinute);
  EXPECT_TRUE(run(db->takeWaitingPhotos()));
  EXPECT_EQ(*run(db->photosOf("p")).theirs, (Blob{4}));
  EXPECT_EQ(parts("p"), 0);

  // A blocked sender's photo, or one that does not decode, is discarded.
  contact("b");
  exec("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'b'");
  EXPECT_FALSE(take("b", slice(t, 0, 1, Blob{5})));
  EXPECT_EQ(parts("b"), 0);
  EXPECT_FALSE(run(db->photosOf("b")).theirs);
  contact("d");
  EXPECT_FALSE(take("d", slice(t, 0, 1, Blob{0xFF})));
  EXPECT_EQ(parts("d"), 0);
}

// Until the picture pipeline is built, no incoming photo is taken: its slices
// go and nothing is shown.
TEST_F(PhotosTest, WithoutThePicturePipelineNoPhotoIsTaken) {
  withPorts([](DataPorts& p) { p.photos = DataPorts{}.photos; });
  contact("p");
  EXPECT_FALSE(take("p", slice(now(), 0, 1, Blob{1, 2})));
  EXPECT_EQ(parts("p"), 0);
  EXPECT_FALSE(run(db->photosOf("p")).theirs);
}

TEST_F(PhotosTest, DropsChoicesAndThePhotosShown) {
  contact("p");
  contact("shy");
  const std::int64_t t = now();
  EXPECT_FALSE(run(db->takePhotoDrop("p", t)));  // nothing was held
  // The drop counts as a take: a photo right after it waits out the pause.
  EXPECT_FALSE(take("p", slice(t + 1, 0, 1, Blob{1})));
  clock_->setWallMs(t + 10 * kMinute);
  EXPECT_TRUE(run(db->takeWaitingPhotos()));
  EXPECT_EQ(*run(db->photosOf("p")).theirs, (Blob{1}));
  clock_->setWallMs(t + 21 * kMinute);
  EXPECT_TRUE(run(db->takePhotoDrop("p", t + 2)));
  auto after = run(db->photosOf("p"));
  EXPECT_FALSE(after.theirs);
  EXPECT_EQ(after.theirVer, t + 2);
  EXPECT_FALSE(take("p", slice(t + 1, 0, 1, Blob{1})));  // older than the drop

  EXPECT_FALSE(run(db->setMinePhoto("nobody", Blob{9})));
  EXPECT_TRUE(run(db->setMinePhoto("shy", std::nullopt)));
  EXPECT_EQ(num("SELECT COUNT(*) FROM contact_photos WHERE wrem_id = 'shy'"), 0);
  EXPECT_TRUE(run(db->setMinePhoto("p", Blob{8})));
  exec("INSERT INTO contact_photos (wrem_id, theirs) VALUES ('shy', x'07')");
  EXPECT_EQ(run(db->contactPhotos()), (std::map<std::string, Blob>{{"p", {8}}, {"shy", {7}}}));
  // A chat whose screenshot rule is on and honoured shows no picture; the
  // desktop program cannot honour it.
  exec("UPDATE contacts SET shots_on = 1, shots_can = 5 WHERE wrem_id = 'shy'");
  struct Restore {
    bool was = desktopNaming();
    ~Restore() { setDesktopNaming(was); }
  } restore;
  setDesktopNaming(true);
  EXPECT_EQ(run(db->contactPhotos()).count("shy"), 1u);
  setDesktopNaming(false);
  EXPECT_EQ(run(db->contactPhotos()).count("shy"), 0u);
  setDesktopNaming(restore.was);

  exec("INSERT INTO photo_parts (wrem_id, idx, ver, total, part, at) VALUES ('shy', 0, 1, 2, x'01', ?)",
       Args{now() - 1'209'600'001});
  run(db->dropStalePhotoParts(now()));
  EXPECT_EQ(parts("shy"), 0);
  run(db->dropPhotosOf("p"));
  EXPECT_EQ(num("SELECT COUNT(*) FROM contact_photos WHERE wrem_id = 'p'"), 0);
}

}  // namespace
}  // namespace velmo::db::test
