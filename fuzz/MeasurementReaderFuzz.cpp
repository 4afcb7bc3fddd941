/*
 * Has each libFuzzer input read as a measurement file; only an abort signals failure.
 */
#include "MeasurementReaderFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunMeasurementReaderOnBytes(data, size);
    return 0;
}
