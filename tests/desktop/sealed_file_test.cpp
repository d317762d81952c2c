// The sealed format and the sealed random-access file.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "desktop/sealed_file.h"
#include "desktop/sealed_format.h"
#include "sealed_fixture.h"

namespace velmo::desktop {
namespace {
using testing::pattern;
using testing::rawRead;
using testing::rawWrite;

TEST(SealedFormat, SizeRule) {
  struct Case {
    std::int64_t stored;
    std::optional<std::int64_t> plain;
  };
  const Case cases[] = {{56, 0},         {65592, 65536}, {65625, 65537}, {24, std::nullopt}, {55, std::nullopt},
                        {0, std::nullopt}, {23, std::nullopt}, {57, 1},   {65568 + 24 + 1, std::nullopt},
                        {65568 + 24 + 31, std::nullopt}, {65568 + 24 + 32, 65536}, {24 + 2 * 65568, 131072}};
  for (const auto& c : cases) EXPECT_EQ(plainLengthOf(c.stored), c.plain) << c.stored;
  for (std::int64_t n : {0, 1, 65535, 65536, 65537, 200000, 1 << 20}) {
    EXPECT_EQ(plainLengthOf(storedLengthOf(n)), n);
  }
}

TEST(SealedFormat, HeadersAndChunks) {
  auto h = newHeader();
  EXPECT_TRUE(isSealedHead(h));
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "VELM");
  EXPECT_EQ(h[4], 1);
  EXPECT_EQ(h[5] | h[6] | h[7], 0);
  EXPECT_NE(newHeader(), h) << "fresh salt";
  auto v2 = h;
  v2[4] = 2;
  EXPECT_FALSE(isSealedHead(v2));
  EXPECT_FALSE(isSealedHead(std::span<const std::uint8_t>(h.data(), 23)));

  const auto crypto = engineChunkCrypto();
  const auto area = rt::randomSecret(32);
  const Key32 fk = fileKey(area.span(), h);
  const auto plain = pattern(1000);
  std::vector<std::uint8_t> a(1032), b(1032), out(1000);
  sealChunk(*crypto, fk, 3, false, plain, a.data());
  sealChunk(*crypto, fk, 3, false, plain, b.data());
  EXPECT_NE(a, b) << "fresh chunk salt";
  EXPECT_TRUE(openChunk(*crypto, fk, 3, false, a, out.data()));
  EXPECT_EQ(out, plain);
  EXPECT_FALSE(openChunk(*crypto, fk, 4, false, a, out.data())) << "index";
  EXPECT_FALSE(openChunk(*crypto, fk, 3, true, a, out.data())) << "final mark";
  const Key32 other = fileKey(area.span(), newHeader());
  EXPECT_FALSE(openChunk(*crypto, other, 3, false, a, out.data())) << "other file";
  a[0] ^= 1;
  EXPECT_FALSE(openChunk(*crypto, fk, 3, false, a, out.data())) << "salt";
  EXPECT_FALSE(openChunk(*crypto, fk, 3, false, std::span<const std::uint8_t>(b.data(), 31), out.data()));

  // The vault's domain byte does not open what the files' sealed.
  EngineChunkCrypto vault(kVaultDomain);
  const auto key = rt::randomSecret(32);
  auto sealed = crypto->seal(key.span(), plain);
  EXPECT_EQ(sealed.size(), plain.size() + 16);
  EXPECT_FALSE(vault.open(key.span(), sealed.span()).has_value());
  EXPECT_TRUE(crypto->open(key.span(), sealed.span()).has_value());
  EXPECT_THROW(crypto->seal(std::span<const std::uint8_t>(key.data(), 31), plain), SealFailed);
}

class SealedFileTest : public ::testing::Test {
 protected:
  testing::SealedFixture fx;
  std::shared_ptr<rt::File> file(const std::string& name) { return fx.io->file(fx.media(name)); }
  std::int64_t stored(const std::string& name) { return static_cast<std::int64_t>(rawRead(fx.media(name)).size()); }
};

TEST_F(SealedFileTest, NewFilesAppendsAndGaps) {
  auto f = file("a");
  {
    auto out = f->open(rt::FileMode::write);
    EXPECT_EQ(stored("a"), 56) << "a new sealed file is whole at once";
    out->close();
  }
  EXPECT_EQ(stored("a"), 56);
  EXPECT_EQ(f->length(), 0);

  const auto full = pattern(65536, 2);
  f->writeAsBytes(full);
  EXPECT_EQ(stored("a"), 65592);
  {
    auto out = f->open(rt::FileMode::append);
    EXPECT_EQ(out->position(), 65536);
    const std::uint8_t one = 0x7f;
    out->write(&one, 1);
    out->close();
  }
  EXPECT_EQ(stored("a"), 65625);
  EXPECT_EQ(f->length(), 65537);
  auto back = f->readAsBytes();
  ASSERT_EQ(back.size(), 65537u);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), back.begin()));
  EXPECT_EQ(back.back(), 0x7f);

  auto g = file("gap");
  {
    auto out = g->open(rt::FileMode::write);
    out->setPosition(100);
    const std::uint8_t one = 9;
    out->write(&one, 1);
    out->close();
  }
  auto gap = g->readAsBytes();
  ASSERT_EQ(gap.size(), 101u);
  EXPECT_EQ(std::count(gap.begin(), gap.begin() + 100, 0), 100);
  EXPECT_EQ(gap[100], 9);
  EXPECT_TRUE(isSealedHead(rawRead(fx.media("gap"))));
}

// An existing empty file, reopened without truncation, takes a first write that
// runs past the first chunk: its empty last chunk is sealed again as an inner one.
TEST_F(SealedFileTest, AnEmptyFileTakesAWriteAcrossChunks) {
  for (std::int64_t at : {0, 65535, 65536}) {
    const std::string name = "e" + std::to_string(at);
    auto f = file(name);
    f->open(rt::FileMode::write)->close();
    ASSERT_EQ(stored(name), 56);
    const auto data = pattern(70000, 7);
    {
      auto out = f->open(rt::FileMode::append);
      out->setPosition(at);
      out->write(data);
      out->close();
    }
    auto back = f->readAsBytes();
    ASSERT_EQ(back.size(), static_cast<std::size_t>(at) + data.size()) << at;
    EXPECT_EQ(std::count(back.begin(), back.begin() + at, 0), at);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + at)) << at;
  }
}

TEST_F(SealedFileTest, Truncation) {
  auto f = file("t");
  const auto data = pattern(200000, 3);
  f->writeAsBytes(data);
  {
    auto out = f->open(rt::FileMode::append);
    out->setPosition(150000);
    out->truncate(70000);
    EXPECT_EQ(out->position(), 150000);
    EXPECT_EQ(out->length(), 70000);
    out->close();
  }
  EXPECT_EQ(stored("t"), 24 + 65568 + 4464 + 32);
  auto back = f->readAsBytes();
  EXPECT_EQ(back, std::vector<std::uint8_t>(data.begin(), data.begin() + 70000));
  {
    auto out = f->open(rt::FileMode::append);
    out->truncate(70010);  // longer: zeros
    out->close();
  }
  back = f->readAsBytes();
  ASSERT_EQ(back.size(), 70010u);
  EXPECT_EQ(std::count(back.begin() + 70000, back.end(), 0), 10);
  {
    auto out = f->open(rt::FileMode::append);
    out->truncate(0);
    out->close();
  }
  EXPECT_EQ(stored("t"), 56);
  EXPECT_EQ(f->length(), 0);
}

TEST_F(SealedFileTest, DamageIsFound) {
  const auto data = pattern(3 * 65536, 4);
  file("d")->writeAsBytes(data);
  const auto good = rawRead(fx.media("d"));
  auto expectDamaged = [&](const std::vector<std::uint8_t>& bytes, const std::string& reason, const char* what) {
    rawWrite(fx.media("d"), bytes);
    try {
      file("d")->readAsBytes();
      ADD_FAILURE() << what << ": opened";
    } catch (const SealedDamaged& e) {
      EXPECT_EQ(e.reason(), reason) << what;
      EXPECT_EQ(std::string(e.what()), "SealedDamaged: " + reason + ": " + fx.media("d"));
    }
  };
  // Swapped full chunks.
  auto swapped = good;
  std::swap_ranges(swapped.begin() + 24, swapped.begin() + 24 + 65568, swapped.begin() + 24 + 65568);
  expectDamaged(swapped, "sealed file does not open", "swap");
  // Cut after the first full chunk.
  expectDamaged(std::vector<std::uint8_t>(good.begin(), good.begin() + 65592), "sealed file does not open", "cut");
  // A changed byte in the last chunk fails at open.
  auto bent = good;
  bent[bent.size() - 5] ^= 0x10;
  expectDamaged(bent, "sealed file does not open", "last chunk");
  // Cut down to the first chunk's salt and 16 sealed bytes: the size of an
  // empty file, whose one chunk does not open.
  expectDamaged(std::vector<std::uint8_t>(good.begin(), good.begin() + 56), "sealed file does not open", "cut to empty");
  // A cut inside the tag range.
  expectDamaged(std::vector<std::uint8_t>(good.begin(), good.begin() + 65592 + 10), "cut off", "short last");
  // Not a sealed file at all / plain bytes in a swept area.
  fx.areas->markSwept("");
  expectDamaged(pattern(100), "plain where all is sealed", "plain swept");
  // A chunk copied to the same index of another file of the same area.
  rawWrite(fx.media("d"), good);
  file("e")->writeAsBytes(pattern(3 * 65536, 5));
  auto other = rawRead(fx.media("e"));
  std::copy(good.begin() + 24, good.begin() + 24 + 65568, other.begin() + 24);
  rawWrite(fx.media("e"), other);
  EXPECT_THROW(file("e")->readAsBytes(), SealedDamaged);
  EXPECT_EQ(file("d")->readAsBytes(), data);
}

TEST_F(SealedFileTest, ClosedAndReadOnlyFiles) {
  auto f = file("c");
  f->writeAsBytes(pattern(10));
  auto in = f->open(rt::FileMode::read);
  const std::uint8_t b = 1;
  try {
    in->write(&b, 1);
    ADD_FAILURE();
  } catch (const rt::FileSystemError& e) {
    EXPECT_EQ(e.message(), "file is not open to write");
  }
  EXPECT_THROW(in->truncate(0), rt::FileSystemError);
  EXPECT_TRUE(in->read(-3).empty());
  in->setPosition(10);
  EXPECT_TRUE(in->read(5).empty());
  EXPECT_THROW(in->setPosition(-1), rt::FileSystemError);
  in->close();
  in->close();
  try {
    in->read(1);
    ADD_FAILURE();
  } catch (const rt::FileSystemError& e) {
    EXPECT_EQ(e.message(), "file is closed");
  }
  EXPECT_EQ(f->readAsBytes(), pattern(10));
  // An empty file opened for reading as sealed.
  rawWrite(fx.media("empty"), {});
  try {
    auto raw = rt::plainFileSystem()->file(fx.media("empty"))->open(rt::FileMode::read);
    auto key = rt::randomSecret(32);
    SealedRandomAccessFile::over(std::move(raw), fx.media("empty"), key.span(), engineChunkCrypto(), false);
    ADD_FAILURE();
  } catch (const SealedDamaged& e) {
    EXPECT_EQ(e.reason(), "empty sealed file");
  }
  // Writing nothing stores nothing new.
  auto before = rawRead(fx.media("c"));
  auto out = f->open(rt::FileMode::append);
  out->write(nullptr, 0);
  out->close();
  EXPECT_EQ(rawRead(fx.media("c")).size(), before.size());
}

// Random writes, seeks, truncations, flushes and reopenings against a plain model.
TEST_F(SealedFileTest, RandomOperationsMatchAPlainModel) {
  std::mt19937 rng(20240607);
  std::vector<std::uint8_t> model;
  auto f = file("model");
  std::unique_ptr<rt::OpenFile> open = f->open(rt::FileMode::write);
  std::int64_t pos = 0;
  auto pick = [&](std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(0, hi)(rng); };
  for (int step = 0; step < 250; ++step) {
    const int op = int(pick(9));
    if (op <= 3) {  // write
      const std::int64_t at = pick(std::int64_t(model.size()) + 70000);
      const auto n = pick(op == 0 ? 140000 : 3000);
      auto bytes = pattern(std::size_t(n), unsigned(step));
      open->setPosition(at);
      open->write(bytes);
      if (std::int64_t(model.size()) < at + n) model.resize(std::size_t(at + n), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + at);
      pos = at + n;
    } else if (op <= 5) {  // read
      const std::int64_t at = pick(std::int64_t(model.size()) + 10);
      const auto n = pick(100000);
      open->setPosition(at);
      auto got = open->read(n);
      const std::int64_t avail = std::max<std::int64_t>(0, std::min<std::int64_t>(n, std::int64_t(model.size()) - at));
      ASSERT_EQ(std::int64_t(got.size()), avail) << "step " << step;
      ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + at)) << "step " << step;
      pos = at + avail;
    } else if (op == 6) {  // truncate
      const std::int64_t len = pick(std::int64_t(model.size()) + 70000);
      open->truncate(len);
      model.resize(std::size_t(len), 0);
    } else if (op == 7) {
      open->flush();
    } else {  // close and reopen
      open->close();
      ASSERT_EQ(plainLengthOf(std::int64_t(rawRead(fx.media("model")).size())), std::int64_t(model.size()));
      open = f->open(rt::FileMode::append);
      pos = open->position();
      ASSERT_EQ(pos, std::int64_t(model.size()));
    }
    ASSERT_EQ(open->length(), std::int64_t(model.size())) << "step " << step;
  }
  open->close();
  EXPECT_EQ(f->readAsBytes(), model);
  EXPECT_EQ(f->length(), std::int64_t(model.size()));
}

}  // namespace
}  // namespace velmo::desktop
