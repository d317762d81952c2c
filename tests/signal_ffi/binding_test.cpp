// The Signal binding: framing and its argument errors, result handling (bad
// pointers and lengths, zero-length results still released), the version and
// build checks with their exact texts, missing exports, and the operations on
// the real library.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "native/testkit/native_kit.h"
#include "runtime/native_text.h"
#include "signal_ffi/velmo_signal.h"

using namespace velmo;
using namespace velmo::signal;

namespace {

std::string fake(const std::string& name) { return testkit::testLibDir() + "/" + name + ".so"; }
std::string real() { return testkit::libDir() + "/libvelmo_signal.so"; }
Bytes bytesOf(const Secret& b) { return Bytes(b.data(), b.data() + b.size()); }
template <class E>
std::string textOfThrow(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  }
  return "(no error)";
}

struct FakeControls {
  testkit::NativeLibrary lib{fake("fake_signal")};
  void status(std::int32_t s) const { lib.fn<void(std::int32_t)>("fake_next_status")(s); }
  void pointer(std::uintptr_t p, std::size_t n) const { lib.fn<void(std::uintptr_t, std::size_t)>("fake_next_pointer")(p, n); }
  void bytes(const Bytes& b) const { lib.fn<void(const std::uint8_t*, std::size_t)>("fake_next_bytes")(b.data(), b.size()); }
  int frees() const { return lib.fn<int()>("fake_frees")(); }
  int zeroFrees() const { return lib.fn<int()>("fake_zero_frees")(); }
  Bytes lastRequest() const {
    auto fn = lib.fn<std::size_t(std::uint8_t*, std::size_t)>("fake_last_request");
    Bytes b(fn(nullptr, 0));
    fn(b.data(), b.size());
    return b;
  }
};

}  // namespace

TEST(SignalFraming, FieldsFrameByKindAndOutOfRangeNumbersAreRefused) {
  const Bytes empty;
  EXPECT_EQ(bytesOf(lsFrame({LsField()})), bytesOf(lsFrame({LsField(empty)})));
  EXPECT_EQ(bytesOf(lsFrame({LsField(std::int64_t(4294967295LL))})), (Bytes{4, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(bytesOf(lsFrame({LsField(U64{0})})), (Bytes{8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytesOf(lsFrame({LsField(Bytes{1, 2})})), (Bytes{2, 0, 0, 0, 1, 2}));
  EXPECT_EQ(textOfThrow<std::invalid_argument>([] { lsFrame({LsField(std::int64_t(4294967296LL))}); }), "u32");
  EXPECT_EQ(textOfThrow<std::invalid_argument>([] { lsFrame({LsField(std::int64_t(-1))}); }), "u32");
  EXPECT_EQ(textOfThrow<std::invalid_argument>([] { lsFrame({LsField(U64{-1})}); }), "u64");
  // An absent optional frames as absent.
  EXPECT_EQ(bytesOf(lsFrame({LsField(std::optional<Bytes>())})), (Bytes{0, 0, 0, 0}));
}

TEST(SignalFraming, ResultsUnframeOrRaise99AndReadersCheckWidths) {
  EXPECT_TRUE(lsUnframe({}).empty());
  const Bytes two{1, 0, 0, 0, 7, 0, 0, 0, 0};
  auto f = lsUnframe(two);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(bytesOf(f[0]), Bytes{7});
  EXPECT_TRUE(f[1].empty());
  EXPECT_EQ(textOfThrow<LsError>([] { lsUnframe(Bytes{1, 0, 0}); }), "LsError(99)");
  EXPECT_EQ(textOfThrow<LsError>([] { lsUnframe(Bytes{3, 0, 0, 0, 1, 2}); }), "LsError(99)");
  EXPECT_THROW(lsU32(Secret(Bytes{1, 2, 3}.data(), 3)), std::out_of_range);
  const Bytes five{5, 0, 0, 0, 9};
  EXPECT_EQ(lsU32(Secret(five.data(), 5)), 5u);  // further bytes are ignored
  const Bytes neg{0, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_EQ(textOfThrow<LsError>([&] { lsU64(Secret(neg.data(), 8)); }), "LsError(99)");
  EXPECT_THROW(lsU64(Secret(neg.data(), 7)), std::out_of_range);
  EXPECT_FALSE(lsOpt(Secret()).has_value());
  EXPECT_FALSE(lsOptU32(Secret()).has_value());
  EXPECT_EQ(LsError(7).code(), 7);
  EXPECT_EQ(std::string(ClassicRefused("a card without a kyber prekey").what()),
            "ClassicRefused: a card without a kyber prekey");
  EXPECT_EQ(std::string(WaitsForAnswer().what()), "WaitsForAnswer: too big for an opener");
  EXPECT_EQ(std::string(StartingAfresh().what()), "StartingAfresh: waiting for their card");
  EXPECT_EQ(std::string(NotSettled().what()), "NotSettled: no answered session");
  EXPECT_EQ(textOf(LsFormat::deviceBundle), "LsFormat.deviceBundle");
  EXPECT_EQ(textOf(LsSigContext::deviceList), "LsSigContext.deviceList");
  EXPECT_EQ(labelOf(LsSigContext::deviceList), "device-list");
}

TEST(SignalBinding, TheVersionAndBuildChecksRefuseOtherLibraries) {
  EXPECT_EQ(textOfThrow<StateError>([] { VelmoSignal::at(fake("fake_signal_noabi")); }),
            "the signal library is older than the app (abi none, the app wants 4): rebuild it with "
            "native/velmo_signal/build-android");
  EXPECT_EQ(textOfThrow<StateError>([] { VelmoSignal::at(fake("fake_signal_abi3")); }),
            "the signal library is older than the app (abi 3, the app wants 4): rebuild it with "
            "native/velmo_signal/build-android");
  EXPECT_EQ(textOfThrow<StateError>([] { VelmoSignal::at(fake("fake_signal_abi5")); }),
            "the signal library is newer than the app (abi 5, the app wants 4)");
  EXPECT_EQ(textOfThrow<LsBuildRefused>([] { VelmoSignal::at(fake("fake_signal_otherbuild")); }),
            "libvelmo_signal was built from other sources");
  const std::string missing = textOfThrow<std::runtime_error>([] { VelmoSignal::at(fake("fake_signal_noparse")); });
  EXPECT_NE(missing.find("vs_parse"), std::string::npos) << missing;
  EXPECT_THROW(VelmoSignal::at(fake("no_such_library")), std::runtime_error);
  EXPECT_NO_THROW(VelmoSignal::at(fake("fake_signal")));
}

TEST(SignalBinding, ResultsAreCheckedCopiedAndReleasedOnce) {
  FakeControls ctl;
  auto lib = VelmoSignal::at(fake("fake_signal"));
  // The library sees exactly the frame.
  ctl.bytes({});
  const Bytes msg{1, 2, 3};
  lib->call("verify", {LsField(msg), LsField(), std::int64_t(4294967295LL)});
  EXPECT_EQ(ctl.lastRequest(), (Bytes{3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 4, 0, 0, 0, 255, 255, 255, 255}));
  // A zero-length result gives no fields and is still released once.
  int frees = ctl.frees(), zero = ctl.zeroFrees();
  ctl.bytes({});
  EXPECT_TRUE(lib->call("encrypt", {}).empty());
  EXPECT_EQ(ctl.frees(), frees + 1);
  EXPECT_EQ(ctl.zeroFrees(), zero + 1);
  // A result pointer below 65536, or a length beyond 1 GiB − 1: 99, not released.
  frees = ctl.frees();
  ctl.pointer(4096, 10);
  EXPECT_EQ(textOfThrow<LsError>([&] { lib->call("encrypt", {}); }), "LsError(99)");
  ctl.pointer(0x100000, std::size_t(1) << 30);
  EXPECT_EQ(textOfThrow<LsError>([&] { lib->call("encrypt", {}); }), "LsError(99)");
  EXPECT_EQ(ctl.frees(), frees);
  // A result that does not unframe: 99, after it was released.
  ctl.bytes({9, 0, 0, 0, 1});
  EXPECT_EQ(textOfThrow<LsError>([&] { lib->call("encrypt", {}); }), "LsError(99)");
  EXPECT_EQ(ctl.frees(), frees + 1);
  // A status becomes LsError with that code.
  ctl.status(6);
  EXPECT_EQ(textOfThrow<LsError>([&] { lib->call("encrypt", {}); }), "LsError(6)");
  ctl.status(2);
  EXPECT_FALSE(lib->verify(msg, msg, msg));
  ctl.status(4);
  EXPECT_THROW(lib->verify(msg, msg, msg), LsError);
  // Frame errors are raised before the library is called.
  frees = ctl.frees();
  EXPECT_THROW(lib->call("encrypt", {std::int64_t(-1)}), std::invalid_argument);
  EXPECT_EQ(ctl.frees(), frees);
}

TEST(SignalBinding, OperationsOnTheRealLibrary) {
  auto lib = VelmoSignal::at(real());
  Bytes priv(32);
  randombytes_buf(priv.data(), priv.size());
  Bytes x(32);
  crypto_scalarmult_base(x.data(), priv.data());
  LsIdentity alice = lib->identityFromPrivate(priv);
  ASSERT_EQ(alice.publicKey.size(), 33u);
  EXPECT_EQ(Bytes(alice.publicKey.begin() + 1, alice.publicKey.end()), x);
  Bytes bobPriv(32);
  randombytes_buf(bobPriv.data(), bobPriv.size());
  LsIdentity bob = lib->identityFromPrivate(bobPriv);

  LsPreKey spk = lib->signedPreKey(bob, 7, 1000);
  LsPreKey kyb = lib->kyberPreKey(bob, 8, 1000);
  LsPreKey ot = lib->preKey(9);
  EXPECT_TRUE(lib->verify(bob.publicKey, spk.publicKey, spk.signature));
  EXPECT_FALSE(lib->verify(alice.publicKey, spk.publicKey, spk.signature));
  Bytes recordCopy(spk.record.data(), spk.record.data() + spk.record.size());
  LsPreKey pub = lib->preKeyPublic(1, recordCopy);
  recordCopy[0] ^= 0xff;  // the binding kept its own copy
  EXPECT_EQ(pub.id, 7u);
  EXPECT_EQ(bytesOf(pub.record), bytesOf(spk.record));

  BundleParts parts;
  parts.registrationId = 44;
  parts.preKeyId = ot.id;
  parts.preKeyPublic = ot.publicKey;
  parts.signedPreKeyId = spk.id;
  parts.signedPreKeyPublic = spk.publicKey;
  parts.signedPreKeySignature = spk.signature;
  parts.kyberPreKeyId = kyb.id;
  parts.kyberPreKeyPublic = kyb.publicKey;
  parts.kyberPreKeySignature = kyb.signature;
  parts.identityKey = bob.publicKey;
  LsBundle bundle = lib->bundleBuild(parts);
  EXPECT_EQ(bundle.identityKey, bob.publicKey);
  BundleParts classic = parts;
  classic.kyberPreKeyId.reset();
  classic.kyberPreKeyPublic.reset();
  classic.kyberPreKeySignature.reset();
  EXPECT_EQ(textOfThrow<LsError>([&] { lib->bundleBuild(classic); }), "LsError(9)");

  auto [record, peer] = lib->sessionFromBundle(alice, 11, nullptr, bundle, 1000, std::nullopt);
  EXPECT_EQ(peer, bob.publicKey);
  LsSessionInfo info = lib->sessionInfo(record);
  ASSERT_TRUE(info.current.has_value());
  EXPECT_EQ(info.current->version, 4u);
  EXPECT_TRUE(info.spqr);
  EXPECT_TRUE(info.holds(4, info.current->baseKey));
  EXPECT_FALSE(info.holds(3, info.current->baseKey));

  const Bytes hello{'h', 'i'};
  LsSealed sealed = lib->encrypt(alice, 11, record, hello, 1000, std::nullopt);
  EXPECT_EQ(sealed.kind, 3u);
  LsPreKeyMessageInfo pmi = lib->preKeyMessageInfo(sealed.ciphertext);
  EXPECT_EQ(pmi.preKeyId, std::optional<std::uint32_t>(9));
  EXPECT_EQ(pmi.kyberPreKeyId, std::optional<std::uint32_t>(8));
  EXPECT_EQ(pmi.identityKey, alice.publicKey);
  LsOpened opened =
      lib->decryptPreKey(bob, 44, nullptr, sealed.ciphertext, &ot.record, &spk.record, &kyb.record, std::nullopt);
  EXPECT_EQ(bytesOf(opened.plaintext), hello);
  EXPECT_EQ(opened.preKeyId, std::optional<std::uint32_t>(9));
  EXPECT_EQ(opened.kyberPreKeyId, std::optional<std::uint32_t>(8));
  LsSealed back = lib->encrypt(bob, 44, opened.record, hello, 1000, std::nullopt);
  EXPECT_EQ(back.kind, 2u);
  LsOpened got = lib->decryptSignal(alice, 11, sealed.record, back.ciphertext, std::nullopt);
  EXPECT_EQ(bytesOf(got.plaintext), hello);
  EXPECT_FALSE(got.preKeyId.has_value());
  auto [same, dropped] = lib->sessionDropBelow(got.record);
  EXPECT_EQ(dropped, 0u);
  Secret promoted = lib->sessionPromote(got.record, got.record);
  EXPECT_TRUE(lib->sessionInfo(promoted).current.has_value());

  // Signed frames: a device list signed in its context.
  Bytes list = {'V', 'D', 'L', '2'};
  list.insert(list.end(), alice.publicKey.begin(), alice.publicKey.end());
  for (int i = 0; i < 8; ++i) list.push_back(0);
  list.push_back(1);
  list.push_back(1);
  list.insert(list.end(), alice.publicKey.begin(), alice.publicKey.end());
  for (int i = 0; i < 5; ++i) list.push_back(0);
  Bytes sig = lib->sign(alice, LsSigContext::deviceList, list);
  list.insert(list.end(), sig.begin(), sig.end());
  EXPECT_NO_THROW(lib->parseDeviceList(list));
  list[10] ^= 1;
  EXPECT_THROW(lib->parseDeviceList(list), LsError);
}

// Last: it sets the process-wide binding.
TEST(SignalBinding, SharedOpensFromTheEnvironmentAndRetriesAfterAFailure) {
  EXPECT_FALSE(VelmoSignal::openedPath().has_value() && *VelmoSignal::openedPath() == "libvelmo_signal.so");
  ::setenv("VELMO_SIGNAL_LIB", fake("no_such_library").c_str(), 1);
  EXPECT_THROW(VelmoSignal::shared(), std::runtime_error);
  ::setenv("VELMO_SIGNAL_LIB", real().c_str(), 1);
  VelmoSignal& lib = VelmoSignal::shared();
  EXPECT_EQ(&VelmoSignal::shared(), &lib);
  EXPECT_EQ(VelmoSignal::openedPath(), std::optional<std::string>(real()));
  EXPECT_EQ(lib.buildInfo().first.substr(0, 4), "git+");
  ::unsetenv("VELMO_SIGNAL_LIB");
}
