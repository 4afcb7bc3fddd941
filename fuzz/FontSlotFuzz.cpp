/*
 * Feeds each libFuzzer input to the font slot check, which aborts on a mismatch.
 */
#include "AssetFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunFontSlot(data, size);
    return 0;
}
