/*
 * Passes each libFuzzer input to the archive run, ignoring whether it loaded.
 */
#include "ArchiveFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunArchiveOnBytes(data, size);
    return 0;
}
