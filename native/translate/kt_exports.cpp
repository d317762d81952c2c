// The engine's frame: the release of its texts. The model functions come with
// the translation engine itself.
#include "native/common/native_text.h"
#include "native/translate/kt.h"

extern "C" {

void kt_free(char* text) { velmo::native::releaseText(text); }

}
