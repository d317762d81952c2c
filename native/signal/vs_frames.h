#pragma once
// Reading the signed frames of first contact: hellos ("VHL1"), invites
// ("VIN4"), heals ("VHB1"), device lists ("VDL2") and device bundles ("VDB1").
// Every signature a frame carries is checked against its signer: the frame
// signature under the identity key in the frame's signing context, the face
// signature of an invite (Ed25519), and the pre-key signatures of a bundle
// block. A frame that does not read fails with kBadMessage, one whose
// signature does not hold with kBadSignature.
#include <string_view>

#include "native/signal/vs_bytes.h"

namespace velmo::vs {

// The result fields of the "parse" operation for one format; `extra` is the
// expected identity key of a device bundle (absent for the other formats).
Fields parseFrame(std::string_view format, View bytes, View extra);

}  // namespace velmo::vs
