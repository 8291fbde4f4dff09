/*
 * Hands each libFuzzer input unchanged to the editing driver, then returns 0.
 */
#include "editing_driver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEditing::run(data, size);
    return 0;
}
