// libFuzzer target: any bytes the registry could hand over, parsed as a saved mapping list.
#include "persistence/byte_buffer.h"
#include "persistence/saved_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The settings store never reads more than one block.
    if (size > static_cast<std::size_t>(savedListSize))
        return 0;

    // A block of exactly the valid bytes, so any read beyond them is a heap overflow.
    ByteBuffer loaded;
    loaded.attach(new std::uint8_t[size]);
    if (size > 0)
        std::memcpy(loaded.base, data, size);
    loaded.capacity = static_cast<std::int32_t>(size);

    ByteBuffer saved;
    saved.attach(new std::uint8_t[savedListSize]);

    SavedRecord record;
    std::size_t records = 0;
    while (readSavedRecord(loaded, record)) {
        ++records;
        // Each record takes at least seven bytes, so the loop ends.
        require(records * 7 <= size);
        require(loaded.cursor - loaded.base <= loaded.capacity);
        std::size_t length = strnlen(record.address, sizeof record.address);
        require(length >= 1 && length <= static_cast<std::size_t>(maxSavedAddressLength));
        // Whatever loaded fits again when saved, since it came from no more than one block.
        require(writeSavedRecord(saved, record.address, record.remotePort, record.localPort));
    }
    require(loaded.cursor - loaded.base <= loaded.capacity);

    // What was saved loads back as the same records.
    saved.capacity = static_cast<std::int32_t>(saved.cursor - saved.base);
    saved.cursor = saved.base;
    loaded.cursor = loaded.base;
    SavedRecord again;
    for (std::size_t i = 0; i < records; ++i) {
        require(readSavedRecord(loaded, record));
        require(readSavedRecord(saved, again));
        require(std::strcmp(record.address, again.address) == 0);
        require(record.remotePort == again.remotePort && record.localPort == again.localPort);
    }
    require(saved.atEnd());
    require(!readSavedRecord(saved, again));
    return 0;
}
