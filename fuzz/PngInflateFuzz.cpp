/*
 * Checks the inflate against zlib on each libFuzzer input.
 */
#include "PngFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunPngInflate(data, size);
    return 0;
}
