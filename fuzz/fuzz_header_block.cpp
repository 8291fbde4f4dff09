/*
 * Feeds each libFuzzer input to the header-block driver, where a failed check traps instead of
 * returning.
 */
#include "header_block_driver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzHeaderBlock::run(data, size);
    return 0;
}
