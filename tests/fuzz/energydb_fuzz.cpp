// The energy-calibration database (*.pwr): the entry count, the active index, the class
// records and the entries. A file that reads gives an active index within its list, and what
// it read writes back to bytes that read the same.
#include "fuzzsupport.h"

#include "document/energy/energycalib.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<CEnergyCalibDataLS> entries;
    std::int16_t active = -1;
    if (energycalib::ReadDatabase(bytes, &entries, &active) != energycalib::ReadResult::Read) return 0;
    if (active < -1 || active >= std::int32_t(entries.size())) std::abort();
    for (const CEnergyCalibDataLS& e : entries)
        if (std::memchr(e.m_szDescriptor, 0, sizeof e.m_szDescriptor) == nullptr ||
            std::memchr(e.m_szUnits, 0, sizeof e.m_szUnits) == nullptr)
            std::abort();
    std::vector<CEnergyCalibDataLS> again;
    std::int16_t activeAgain = -1;
    if (energycalib::ReadDatabase(energycalib::WriteDatabase(entries, active), &again, &activeAgain) !=
            energycalib::ReadResult::Read ||
        again.size() != entries.size() || activeAgain != active)
        std::abort();
    return 0;
}
