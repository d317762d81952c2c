#pragma once
// The HEIF and AVIF cleaner: keeps only the items that draw the shown picture,
// writes the item tables of the meta box again for those items alone (at
// exactly the old length), zeroes the data of every other item, and cleans a
// picture sequence's movie box as a video. No byte after the meta box moves,
// so every data offset stays valid; only boxes that go at the end are cut.
#include "meta/jpeg_strip.h"

namespace velmo::meta {

// nullptr: refused; the input itself: nothing had to change; else the cleaned
// copy. The input is never changed. Errors other than a broken file are raised.
Picture cleanHeif(const Picture& bytes);

}  // namespace velmo::meta
