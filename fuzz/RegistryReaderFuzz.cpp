/*
 * Runs the settings reader on a file built from each input.
 */
#include "RegistryReaderFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString fault = CheckRegistryReaderOnBytes(data, size);
    if (!fault.isEmpty()) {
        std::fputs(fault.toUtf8().constData(), stderr);
        // The abort makes libFuzzer save the input.
        std::abort();
    }
    return 0;
}
