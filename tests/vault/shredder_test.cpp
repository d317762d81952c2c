// Shredding: exact overwrites, blur companions, links, folders, the roots the
// shredder keeps to, the hand-over sweeps, chat-file paths and file moves.
#include <fcntl.h>

#include <map>
#include <mutex>

#include "runtime/files.h"
#include "tests/vault/vault_fixture.h"
#include "vault/files_work.h"

namespace velmo::vault::test {
namespace {

class Shredder : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    shredWriteProbe() = [this](const std::string& p, std::int64_t n) {
      std::lock_guard<std::mutex> l(mu_);
      writes_[p].push_back(n);
    };
  }
  void TearDown() override {
    shredWriteProbe() = nullptr;
    forgetBlurHook() = nullptr;
    temporaryFolderHook() = nullptr;
    VaultTest::TearDown();
  }
  std::vector<std::int64_t> writesOf(const std::string& p) {
    std::lock_guard<std::mutex> l(mu_);
    return writes_[p];
  }
  std::mutex mu_;
  std::map<std::string, std::vector<std::int64_t>> writes_;
};

TEST_F(Shredder, AFileIsOverwrittenWithExactlyItsLengthInZerosBeforeItGoes) {
  const std::string p = doc("media/big.bin");
  writeFile(p, std::string(65537, 'x'));
  // A second name of the same file shows what was written to the stored bytes.
  ASSERT_EQ(::link(p.c_str(), doc("media/witness").c_str()), 0);
  run(shredFile(p));
  EXPECT_FALSE(present(p));
  EXPECT_EQ(writesOf(p), (std::vector<std::int64_t>{65536, 1}));
  EXPECT_EQ(readFile(doc("media/witness")), std::string(65537, '\0'));

  const std::string empty = doc("media/empty");
  writeFile(empty, "");
  run(shredFile(empty));
  EXPECT_FALSE(present(empty));
  EXPECT_TRUE(writesOf(empty).empty());
}

TEST_F(Shredder, BlurCompanionsGoTooButABlurHasNoCompanionOfItsOwn) {
  std::vector<std::string> forgotten;
  forgetBlurHook() = [&](const std::string& p) { forgotten.push_back(p); };
  writeFile(doc("media/a.jpg"), "picture");
  writeFile(doc("media/a.jpg.blur"), "blur");
  run(shredFile(doc("media/a.jpg")));
  EXPECT_FALSE(present(doc("media/a.jpg")));
  EXPECT_FALSE(present(doc("media/a.jpg.blur")));
  EXPECT_EQ(forgotten, (std::vector<std::string>{doc("media/a.jpg")}));

  // The companion goes even when the picture is already gone.
  writeFile(doc("media/b.jpg.blur"), "blur");
  run(shredFile(doc("media/b.jpg")));
  EXPECT_FALSE(present(doc("media/b.jpg.blur")));

  writeFile(doc("media/c.blur"), "blur");
  writeFile(doc("media/c.blur.blur"), "not looked at");
  run(shredFile(doc("media/c.blur")));
  EXPECT_FALSE(present(doc("media/c.blur")));
  EXPECT_TRUE(present(doc("media/c.blur.blur")));
}

TEST_F(Shredder, LinksAreRemovedAndTheirTargetsKept) {
  const std::string target = (root_ / "outside.txt").string();
  writeFile(target, "keep me");
  fs::create_directories(doc("media"));
  fs::create_symlink(target, doc("media/link.jpg"));
  run(shredFile(doc("media/link.jpg")));
  EXPECT_FALSE(present(doc("media/link.jpg")));
  EXPECT_EQ(readFile(target), "keep me");

  // A folder is left where it is and no error reaches the caller.
  fs::create_directories(doc("media/folder"));
  run(shredFile(doc("media/folder")));
  EXPECT_TRUE(present(doc("media/folder")));
}

TEST_F(Shredder, NothingOutsideTheApplicationsFoldersIsTouched) {
  const std::string outside = (root_ / "elsewhere/file.txt").string();
  writeFile(outside, "foreign");
  run(shredFile(outside));
  EXPECT_EQ(readFile(outside), "foreign");
  // Not through a linked folder either.
  fs::create_symlink(root_ / "elsewhere", doc("media_link"));
  run(shredFile(doc("media_link/file.txt")));
  EXPECT_EQ(readFile(outside), "foreign");
  EXPECT_FALSE(shredAllowed(doc("../elsewhere/file.txt")));
  // A root named by the platform is allowed.
  addShredRoot((root_ / "elsewhere").string());
  run(shredFile(outside));
  EXPECT_FALSE(present(outside));
}

TEST_F(Shredder, ATreeGoesFileByFileAndLinksInsideItAreNotFollowed) {
  const std::string target = (root_ / "target.txt").string();
  writeFile(target, "keep");
  writeFile(doc("tree/a/one.bin"), "1111");
  writeFile(doc("tree/a/b/two.bin"), "22");
  fs::create_directories(doc("tree/empty"));
  fs::create_symlink(target, doc("tree/a/link"));
  run(shredTree(doc("tree")));
  EXPECT_FALSE(present(doc("tree")));
  EXPECT_EQ(readFile(target), "keep");
  EXPECT_EQ(writesOf(doc("tree/a/one.bin")), (std::vector<std::int64_t>{4}));
  EXPECT_TRUE(writesOf(doc("tree/a/link")).empty());
  run(shredTree(doc("not-there")));  // nothing there: done
}

TEST_F(Shredder, HandOverSweepsGoByAge) {
  const std::int64_t now = rt::appClock().nowMs();
  const std::string folder = doc("handed");
  writeFile(folder + "/young.txt", "5 min");
  setModified(folder + "/young.txt", now - 5 * 60'000);
  writeFile(folder + "/old.txt", "11 min");
  setModified(folder + "/old.txt", now - 11 * 60'000);
  writeFile(folder + "/ahead.txt", "2 min ahead");
  setModified(folder + "/ahead.txt", now + 2 * 60'000);
  writeFile(folder + "/sub/young2.txt", "y");
  setModified(folder + "/sub/young2.txt", now - 1000);
  fs::create_directories(folder + "/emptyold");
  setModified(folder + "/emptyold", now - 20 * 60'000);
  setModified(folder + "/sub", now - 20 * 60'000);
  run(sweepHanded(folder));
  EXPECT_TRUE(present(folder + "/young.txt"));
  EXPECT_FALSE(present(folder + "/old.txt"));
  EXPECT_FALSE(present(folder + "/ahead.txt"));
  EXPECT_FALSE(present(folder + "/emptyold"));
  EXPECT_TRUE(present(folder + "/sub/young2.txt")) << "a subfolder holding a young copy stays";
  EXPECT_FALSE(writesOf(folder + "/old.txt").empty());

  // An empty, young hand-over folder is removed at the end.
  fs::create_directories(doc("handed2"));
  run(sweepHanded(doc("handed2")));
  EXPECT_FALSE(present(doc("handed2")));
  run(sweepHanded(doc("never-made")));
}

TEST_F(Shredder, DroppingOpenCopiesLeavesNoHandOverFolder) {
  const std::string tmp = (root_ / "tmp").string();
  temporaryFolderHook() = [tmp] { return rt::ready(tmp); };
  const std::int64_t now = rt::appClock().nowMs();
  writeFile(tmp + "/open/old.pdf", "old");
  setModified(tmp + "/open/old.pdf", now - 3'600'000);
  writeFile(tmp + "/open/young.pdf", "young");
  setModified(tmp + "/open/young.pdf", now - 1000);
  writeFile(tmp + "/share_q/q.jpg", "q");
  setModified(tmp + "/share_q/q.jpg", now - 1000);
  writeFile(tmp + "/other/keep.txt", "keep");
  run(dropOpenCopies());
  EXPECT_FALSE(present(tmp + "/open"));
  EXPECT_FALSE(present(tmp + "/share_q"));
  EXPECT_TRUE(present(tmp + "/other/keep.txt"));
  EXPECT_FALSE(writesOf(tmp + "/open/old.pdf").empty()) << "aged copies are overwritten";
  EXPECT_TRUE(writesOf(tmp + "/open/young.pdf").empty()) << "young ones only unlinked";

  writeFile(tmp + "/open/young.pdf", "young");
  run(dropOpenCopies(true));
  EXPECT_FALSE(present(tmp + "/open"));
  EXPECT_FALSE(writesOf(tmp + "/open/young.pdf").empty());

  temporaryFolderHook() = [] { return rt::failedWith<std::string>(std::runtime_error("no tmp")); };
  run(dropOpenCopies());  // swallowed
}

TEST_F(Shredder, ChatFilePathsStayInsideTheContainersFolders) {
  const auto& v = WremContainer::vault();
  struct Case {
    const char* path;
    bool ok;
  };
  const Case cases[] = {
      {"media/a.jpg", true},        {"wallpapers/w.jpg", true}, {"media/sub/a.jpg", true},
      {"media/../x", false},        {"media/a/../../x", false}, {"voice/a.ogg", false},
      {"media/", false},            {"media//abs", false},      {"media", false},
      {"/media/a.jpg", false},      {"", false},                {"m/a", false},
  };
  for (const auto& c : cases) {
    auto p = chatFilePath(c.path, v);
    EXPECT_EQ(p.has_value(), c.ok) << c.path;
  }
  EXPECT_EQ(*chatFilePath("media/a.jpg", v), doc("media_k3/a.jpg"));
  EXPECT_EQ(*chatFilePath("wallpapers/w.jpg", WremContainer::everyday()), doc("wallpapers/w.jpg"));

  writeFile(doc("media_k3/a.jpg"), "v");
  writeFile(doc("media_k2/b.jpg"), "d");
  run(shredChatFile("media/a.jpg", v));
  EXPECT_FALSE(present(doc("media_k3/a.jpg")));
  run(shredChatFile(doc("media_k2/b.jpg"), v));
  EXPECT_TRUE(present(doc("media_k2/b.jpg"))) << "another container's file is not this chat's";
  run(shredChatFile(doc("media_k2/b.jpg"), WremContainer::quiet()));
  EXPECT_FALSE(present(doc("media_k2/b.jpg")));
}

// A file layer over the plain one that refuses renames (as across file systems)
// and can fail a write after a number of bytes (as a crash mid-copy).
class FlakyFs : public rt::FileSystem {
 public:
  std::int64_t failAfter = -1;
  std::shared_ptr<rt::File> file(const std::string& path) override;
  std::shared_ptr<rt::Directory> directory(const std::string& path) override {
    return rt::plainFileSystem()->directory(path);
  }
  rt::EntityType typeOf(const std::string& path, bool follow) override {
    return rt::plainFileSystem()->typeOf(path, follow);
  }
};

class FlakyOpen : public rt::OpenFile {
 public:
  FlakyOpen(std::unique_ptr<rt::OpenFile> in, std::int64_t* left) : in_(std::move(in)), left_(left) {}
  const std::string& path() const override { return in_->path(); }
  std::int64_t readInto(std::uint8_t* b, std::int64_t n) override { return in_->readInto(b, n); }
  void write(const std::uint8_t* b, std::int64_t n) override {
    if (*left_ >= 0 && n > *left_) {
      in_->write(b, *left_);
      throw rt::FileSystemError("write failed", in_->path(), 28);
    }
    if (*left_ >= 0) *left_ -= n;
    in_->write(b, n);
  }
  std::int64_t position() override { return in_->position(); }
  void setPosition(std::int64_t p) override { in_->setPosition(p); }
  std::int64_t length() override { return in_->length(); }
  void truncate(std::int64_t l) override { in_->truncate(l); }
  void flush() override { in_->flush(); }
  void close() override { in_->close(); }

 private:
  std::unique_ptr<rt::OpenFile> in_;
  std::int64_t* left_;
};

class FlakyFile : public rt::File {
 public:
  FlakyFile(std::shared_ptr<rt::File> in, FlakyFs* fs) : in_(std::move(in)), fs_(fs) {}
  const std::string& path() const override { return in_->path(); }
  std::unique_ptr<rt::OpenFile> open(rt::FileMode m) override {
    auto o = in_->open(m);
    if (m == rt::FileMode::read) return o;
    return std::make_unique<FlakyOpen>(std::move(o), &fs_->failAfter);
  }
  std::int64_t length() override { return in_->length(); }
  bool exists() override { return in_->exists(); }
  rt::FileStat stat() override { return in_->stat(); }
  void create(bool r) override { in_->create(r); }
  void remove() override { in_->remove(); }
  std::shared_ptr<rt::File> rename(const std::string& to) override {
    if (to.find(".part-") == std::string::npos && path().find(".part-") == std::string::npos) {
      throw rt::FileSystemError("Cannot rename file", path(), 18);  // EXDEV
    }
    return in_->rename(to);
  }
  std::shared_ptr<rt::File> copy(const std::string& to) override { return in_->copy(to); }

 private:
  std::shared_ptr<rt::File> in_;
  FlakyFs* fs_;
};

std::shared_ptr<rt::File> FlakyFs::file(const std::string& path) {
  return std::make_shared<FlakyFile>(rt::plainFileSystem()->file(path), this);
}

TEST_F(Shredder, AMoveRenamesOrCopiesWholeAndNeverLeavesAHalfTarget) {
  writeFile(doc("media/a.jpg"), "plain rename");
  run(moveFile(doc("media/a.jpg"), doc("media_k3/deep/a.jpg")));
  EXPECT_FALSE(present(doc("media/a.jpg")));
  EXPECT_EQ(readFile(doc("media_k3/deep/a.jpg")), "plain rename");

  auto flaky = std::make_shared<FlakyFs>();
  const std::string big(200'000, 'b');
  writeFile(doc("media/b.jpg"), big);
  rt::setProcessFileSystem(flaky);
  run(moveFile(doc("media/b.jpg"), doc("media_k3/b.jpg")));
  EXPECT_EQ(readFile(doc("media_k3/b.jpg")), big) << "copied when the rename is refused";
  EXPECT_FALSE(present(doc("media/b.jpg"))) << "and the source shredded";

  // A copy cut short leaves the source whole and no target (and no temporary).
  writeFile(doc("media/c.jpg"), big);
  flaky->failAfter = 70'000;
  const std::string err = errorOf(moveFile(doc("media/c.jpg"), doc("media_k3/c.jpg")));
  rt::setProcessFileSystem(nullptr);
  EXPECT_NE(err, "");
  EXPECT_EQ(readFile(doc("media/c.jpg")), big);
  EXPECT_FALSE(present(doc("media_k3/c.jpg")));
  for (const auto& e : fs::directory_iterator(doc("media_k3"))) {
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace velmo::vault::test
