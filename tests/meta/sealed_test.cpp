// A picture in a sealed media folder reads the same through the file layer as
// its bytes do in memory: the FileSource reads it piece by piece, plain.
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/sealed_io.h"
#include "meta/file_source.h"
#include "meta/image_strip.h"
#include "meta/meta_reader.h"
#include "meta/mp4_strip.h"
#include "iso_bytes.h"
#include "meta_bytes.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/secure.h"

using namespace velmo;
using namespace velmo::meta;
using namespace velmo::metatest;

TEST(MetaSealed, SameReportThroughTheLayer) {
  const std::string root = rt::plainFileSystem()->directory("/tmp")->createTemp("meta_sealed_")->path();
  const std::string docs = root + "/docs";
  for (const auto& p : {docs + "/media", root + "/support", root + "/run"}) rt::plainFileSystem()->directory(p)->create(true);
  auto areas = std::make_shared<desktop::SealedAreas>(docs, root + "/run", root + "/support");
  areas->setFiles(rt::randomSecret(32));
  areas->putKey("", rt::randomSecret(32));
  auto io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());

  // A picture larger than one sealed chunk, with findings before and after its scan.
  Bytes scan(300000, '\x33');
  const Bytes picture =
      jpeg(exifSeg(leTiff.build({Dir{{leTiff.ascii(271, "Sealed Cam"), leTiff.ascii(315, "Owner")}}})) +
               xmpSeg(R"(<x GPano:ProjectionType="equirectangular"/>)"),
           scan) +
      Bytes(70000, '\x01') + be32(24) + "ftypmp42";
  const std::string path = docs + "/media/photo.jpg";
  rt::withFileSystem(io, [&] { rt::file(path)->writeAsBytes(kitBytes(picture)); });

  // Sealed on disk: the stored bytes are not the picture.
  const auto stored = rt::plainFileSystem()->file(path)->readAsBytes();
  EXPECT_EQ(Bytes(stored.begin(), stored.end()).find("Sealed Cam"), std::string::npos);

  MemorySource memory(picture);
  const MetaReport want = readMeta(memory);
  ASSERT_EQ(want.status, MetaStatus::found);
  const MetaReport got = rt::withFileSystem(io, [&] {
    auto src = FileSource::open(path);
    EXPECT_EQ(src->length(), static_cast<std::int64_t>(picture.size()));
    MetaReport r = readMetaStrict(*src);
    src->close();
    return r;
  });
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.make, "Sealed Cam");
  EXPECT_EQ(got.owner, want.owner);
  EXPECT_TRUE(got.hasPanorama);
  EXPECT_TRUE(got.hasMotionVideo);
  EXPECT_EQ(got.trailingBytes, want.trailingBytes);
  EXPECT_EQ(got.also, want.also);
  rt::plainFileSystem()->directory(root)->remove(true);
}

TEST(MetaSealed, PictureCleanedInPlaceStaysSealed) {
  const std::string root = rt::plainFileSystem()->directory("/tmp")->createTemp("meta_sealed_strip_")->path();
  const std::string docs = root + "/docs";
  for (const auto& p : {docs + "/media", root + "/support", root + "/run"}) rt::plainFileSystem()->directory(p)->create(true);
  auto areas = std::make_shared<desktop::SealedAreas>(docs, root + "/run", root + "/support");
  areas->setFiles(rt::randomSecret(32));
  areas->putKey("", rt::randomSecret(32));
  auto io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());

  const Bytes picture =
      jpeg(exifSeg(leTiff.build({Dir{{leTiff.ascii(271, "Sealed Cam"), leTiff.ascii(315, "Jane Owner")}}})) +
               xmpSeg("<x:xmpmeta>Secret Title</x:xmpmeta>") + seg(0xFE, Bytes("Hidden Comment")),
           Bytes(300000, '\x33'));
  const std::string jpg = docs + "/media/photo.jpg";
  const std::string png = docs + "/media/photo.png";
  const Bytes pngText = pngSig() + ihdr() + chunk("tEXt", lit(std::string_view("Author\0Jane Owner", 17))) +
                        chunk("IDAT", Bytes("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)) + chunk("IEND", "");
  rt::withFileSystem(io, [&] {
    rt::file(jpg)->writeAsBytes(kitBytes(picture));
    rt::file(png)->writeAsBytes(kitBytes(pngText));
    EXPECT_EQ(stripPictureFile(jpg), std::optional<bool>(true));
  });
  rt::bindInterfaceThread();
  const auto cleaned = rt::waitFor(rt::withFileSystem(io, [&] { return cleanSavedPhoto(png); }));
  EXPECT_EQ(cleaned, std::optional<bool>(true));

  for (const auto& p : {jpg, png}) {
    SCOPED_TRACE(p);
    const auto stored = rt::plainFileSystem()->file(p)->readAsBytes();
    const Bytes s(stored.begin(), stored.end());
    ASSERT_GT(s.size(), 8u);
    EXPECT_NE(s.substr(0, 2), soi()) << "stored in the clear";
    EXPECT_NE(s.substr(0, 8), pngSig()) << "stored in the clear";
    for (const char* word : {"Sealed Cam", "Jane Owner", "Secret Title", "Hidden Comment", "Author"})
      EXPECT_EQ(s.find(word), std::string::npos) << word;
    const MetaReport r = rt::withFileSystem(io, [&] {
      auto src = FileSource::open(p);
      MetaReport m = readMetaStrict(*src);
      src->close();
      return m;
    });
    EXPECT_EQ(r.status, MetaStatus::nothing);
  }
  const auto plain = rt::withFileSystem(io, [&] { return rt::file(jpg)->readAsBytes(); });
  EXPECT_EQ(Bytes(plain.begin(), plain.end()), soi() + sos() + Bytes(300000, '\x33') + eoi());
  rt::plainFileSystem()->directory(root)->remove(true);
}

TEST(MetaSealed, VideoStrippedInPlaceStaysSealed) {
  const std::string root = rt::plainFileSystem()->directory("/tmp")->createTemp("meta_sealed_video_")->path();
  const std::string docs = root + "/docs";
  for (const auto& p : {docs + "/media", root + "/support", root + "/run"}) rt::plainFileSystem()->directory(p)->create(true);
  auto areas = std::make_shared<desktop::SealedAreas>(docs, root + "/run", root + "/support");
  areas->setFiles(rt::randomSecret(32));
  areas->putKey("", rt::randomSecret(32));
  auto io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());

  // A movie over several sealed chunks: samples of a picture and a timecode
  // track, a maker in user data, unclaimed bytes and an unknown box at the end.
  MovieSpec m;
  m.created = 3786912000u;
  m.tracks.push_back({.samples = {Bytes(150000, 'v'), Bytes(90000, 'V')}, .id = 1, .handlerName = "Sealed Handler"});
  m.tracks.push_back({.handler = "tmcd", .entry = plainEntry("tmcd"), .samples = {Bytes(70000, 't')}, .id = 2});
  m.moovExtra = box("udta", box("\xA9mak", be16(10) + be16(0) + "Sealed Cam"));
  m.mdatTail = Bytes(5000, 'h');
  const Bytes video = movie(m) + box("zzzz", Bytes(80000, 'z'));
  const std::string path = docs + "/media/clip.mp4";
  const std::string plainPath = root + "/plain.mp4";
  rt::withFileSystem(io, [&] { rt::file(path)->writeAsBytes(kitBytes(video)); });
  rt::plainFileSystem()->file(plainPath)->writeAsBytes(kitBytes(video));
  const auto before = rt::plainFileSystem()->directory(root)->list(true);

  EXPECT_EQ(stripMp4Sync(plainPath), std::optional<bool>(true));
  rt::withFileSystem(io, [&] {
    EXPECT_EQ(stripMp4Sync(path), std::optional<bool>(true));
    EXPECT_EQ(mp4MetadataCountSync(path), std::optional<std::int64_t>(0));
  });
  const auto plain = rt::plainFileSystem()->file(plainPath)->readAsBytes();
  const auto unsealed = rt::withFileSystem(io, [&] { return rt::file(path)->readAsBytes(); });
  EXPECT_EQ(unsealed, plain);
  EXPECT_LT(plain.size(), video.size());
  const auto stored = rt::plainFileSystem()->file(path)->readAsBytes();
  const Bytes s(stored.begin(), stored.end());
  EXPECT_EQ(s.find("ftyp"), std::string::npos) << "stored in the clear";
  EXPECT_EQ(s.find("vvvvvvvv"), std::string::npos) << "stored in the clear";
  // No copy appeared beside it, plain or sealed.
  EXPECT_EQ(rt::plainFileSystem()->directory(root)->list(true).size(), before.size());
  rt::plainFileSystem()->directory(root)->remove(true);
}
