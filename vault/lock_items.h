#pragma once
// The secure-storage items of the app lock.
namespace velmo::vault::items {
inline constexpr const char* kEnabled = "wrem.lock.enabled";
inline constexpr const char* kBiometric = "wrem.lock.biometric";
inline constexpr const char* kBiometricSeal = "wrem.lock.biometric.seal";
inline constexpr const char* kPanicEnabled = "wrem.lock.panic_enabled";
inline constexpr const char* kDecoyWipe = "wrem.lock.d.wipe";
inline constexpr const char* kDecoyDecoy = "wrem.lock.d.decoy";
inline constexpr const char* kDecoyBio = "wrem.lock.d.bio";
inline constexpr const char* kTable = "wrem.lock.table";
inline constexpr const char* kState = "wrem.lock.state";
inline constexpr const char* kPinSalt = "wrem.lock.pin_salt";
inline constexpr const char* kPinHash = "wrem.lock.pin_hash";
inline constexpr const char* kPanicSalt = "wrem.lock.panic_salt";
inline constexpr const char* kPanicHash = "wrem.lock.panic_hash";
inline constexpr const char* kMisses = "wrem.lock.misses";
inline constexpr const char* kUntil = "wrem.lock.until";
inline constexpr const char* kCard = "wrem.lock.card";
inline constexpr const char* kCardDone = "wrem.lock.card.done";
inline constexpr const char* kDecoyCardDone = "wrem.lock.d.card.done";
inline constexpr const char* kSetApp = "wrem.lock.set.app";
inline constexpr const char* kSetWipe = "wrem.lock.set.wipe";
}  // namespace velmo::vault::items
