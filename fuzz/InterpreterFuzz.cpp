/*
 * Drives the receive chain with each libFuzzer input; the returned codes are dropped.
 */
#include "InterpreterFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunInterpreterOnBytes(data, size);
    return 0;
}
