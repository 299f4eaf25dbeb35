/*
 * Computes an entry's energy per count at the present gain and exposure, maps its unit text to a
 * string id, and writes and parses the .pwr database. Writer appends little-endian values to a
 * byte array, and Reader takes them back in order with a bounds check on each. WriteDatabase and
 * ReadDatabase must therefore put and get the same fields in the same order and widths. A database
 * is an int32 count and an int16 active index, then per entry a class record and the entry's
 * fields.
 */
#include "document/energy/energycalib.h"

#include "platform/core/cp1252.h"
#include "platform/core/stringtable.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace energycalib {

namespace {

// 0xFFFF opens a new class record with schema, name length and name. Each later entry of that
// class carries kClassReference instead.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassReference = 0x8001; // the first class record of the file
constexpr std::uint16_t kSchema = 1;
constexpr char kClassName[] = "CEnergyCalibDataLS";
// The text widths in the file are one byte less than the entry's fields of 257 and 17 bytes, whose
// last byte the reader sets to NUL.
constexpr std::size_t kDescriptorBytes = 256;
constexpr std::size_t kUnitsBytes = 16;

class Writer {
public:
    template <class T>
    void Put(T v) {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        bytes.append(b, sizeof b);
    }
    void Put(const char* p, std::size_t n) { bytes.append(p, qsizetype(n)); }
    QByteArray bytes;
};

class Reader {
public:
    explicit Reader(const QByteArray& b) : m_bytes(b) {}
    template <class T>
    bool Get(T* v) {
        // The bytes left are compared with the value's width before reading. A short file makes
        // Get return false with the position unchanged, rather than read past the end.
        if (m_bytes.size() - m_pos < qsizetype(sizeof(T))) return false;
        *v = qFromLittleEndian<T>(m_bytes.constData() + m_pos);
        m_pos += qsizetype(sizeof(T));
        return true;
    }
    bool Get(char* p, std::size_t n) {
        if (m_bytes.size() - m_pos < qsizetype(n)) return false;
        std::memcpy(p, m_bytes.constData() + m_pos, n);
        m_pos += qsizetype(n);
        return true;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

float EnergyPerCount(const CEnergyCalibDataLS* entry, std::uint16_t gainDb, std::uint16_t exposureRaw) {
    if (!entry || entry->m_nTotalCounts <= 0) return 0.0f;
    double e = double(entry->m_fEnergy) / double(entry->m_nTotalCounts);
    // Gain in dB scales the signal by 10^(dB/20). An entry made at 20 dB and read at 14 dB
    // multiplies by 10^(6/20), about 2, since each count now stands for more light.
    if (entry->m_nGain != gainDb) e *= std::pow(10.0, (double(entry->m_nGain) - double(gainDb)) / 20.0);
    const float t = ExposureMs(exposureRaw);
    if (entry->m_fExposure != t) {
        // No exposure gives no light to scale by: no energy rather than a division by zero.
        if (t == 0.0f) return 0.0f;
        // Counts grow with exposure, so the energy per count scales by the entry's exposure over
        // the present one. An entry at 10 ms read at raw 250 (5 ms) doubles.
        e *= double(entry->m_fExposure) / double(t);
    }
    const float result = float(e);
    return std::isfinite(result) ? result : 0.0f;
}

std::uint16_t UnitId(const CEnergyCalibDataLS* entry) {
    if (!entry) return IDS_ENERGY_NO_UNIT;
    const QString units = Units(*entry);
    for (unsigned id = IDS_ENERGY_UNIT_FIRST; id <= IDS_ENERGY_UNIT_LAST; ++id)
        if (units == vantrel::LoadString(id)) return std::uint16_t(id);
    return IDS_ENERGY_NO_UNIT;
}

bool SameCalibration(const CEnergyCalibDataLS& a, const CEnergyCalibDataLS& b) {
    return std::strcmp(a.m_szDescriptor, b.m_szDescriptor) == 0 && std::strcmp(a.m_szUnits, b.m_szUnits) == 0 &&
           a.m_fEnergy == b.m_fEnergy;
}

QString Descriptor(const CEnergyCalibDataLS& e) { return Cp1252ToString(e.m_szDescriptor, sizeof e.m_szDescriptor); }
QString Units(const CEnergyCalibDataLS& e) { return Cp1252ToString(e.m_szUnits, sizeof e.m_szUnits); }

QByteArray WriteDatabase(const std::vector<CEnergyCalibDataLS>& entries, std::int16_t active) {
    Writer w;
    w.Put(std::int32_t(entries.size()));
    w.Put(active);
    bool first = true;
    for (const CEnergyCalibDataLS& e : entries) {
        if (first) {
            w.Put(kNewClassTag);
            w.Put(kSchema);
            w.Put(std::uint16_t(sizeof kClassName - 1));
            w.Put(kClassName, sizeof kClassName - 1);
            first = false;
        } else {
            w.Put(kClassReference);
        }
        // The 64-bit count is split into two int32 words, high word first, and ReadDatabase joins
        // them in the same order.
        const auto counts = std::uint64_t(e.m_nTotalCounts);
        w.Put(std::int32_t(std::uint32_t(counts >> 32)));
        w.Put(std::int32_t(std::uint32_t(counts & 0xFFFFFFFFu)));
        w.Put(e.m_szDescriptor, kDescriptorBytes);
        w.Put(e.m_szUnits, kUnitsBytes);
        w.Put(e.m_fEnergy);
        w.Put(e.m_dtDateStatus);
        w.Put(e.m_dtDate);
        w.Put(std::int16_t(e.m_nGain));
        w.Put(e.m_fExposure);
    }
    return w.bytes;
}

ReadResult ReadDatabase(const QByteArray& bytes, std::vector<CEnergyCalibDataLS>* entries, std::int16_t* active) {
    if (bytes.isEmpty()) return ReadResult::Empty;
    Reader r(bytes);
    std::int32_t n = 0;
    std::int16_t index = 0;
    // The active index may be -1 for none. With n of 0 only -1 passes, since the index must also
    // stay below n.
    if (!r.Get(&n) || !r.Get(&index) || n < 0 || index < -1 || index >= n) return ReadResult::BadFormat;
    std::vector<CEnergyCalibDataLS> read;
    bool haveClass = false;
    std::uint16_t schema = kSchema;
    // Every entry is read from bytes that are there: a count the file cannot hold ends at its
    // end, never in a reservation.
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint16_t tag = 0;
        if (!r.Get(&tag)) return ReadResult::BadFormat;
        // Only the first new-class tag is accepted. A second 0xFFFF after the class is known fails
        // in the else branch, as does a reference before any class record.
        if (tag == kNewClassTag && !haveClass) {
            std::uint16_t length = 0;
            char name[sizeof kClassName - 1];
            if (!r.Get(&schema) || !r.Get(&length) || length != sizeof name || !r.Get(name, sizeof name) ||
                std::memcmp(name, kClassName, sizeof name) != 0)
                return ReadResult::BadFormat;
            haveClass = true;
        } else if (tag != kClassReference || !haveClass) {
            return ReadResult::BadFormat;
        }
        CEnergyCalibDataLS e;
        std::int32_t high = 0, low = 0;
        if (!r.Get(&high) || !r.Get(&low) || !r.Get(e.m_szDescriptor, kDescriptorBytes) ||
            !r.Get(e.m_szUnits, kUnitsBytes))
            return ReadResult::BadFormat;
        e.m_nTotalCounts = std::int64_t((std::uint64_t(std::uint32_t(high)) << 32) | std::uint32_t(low));
        // The fields hold one byte more than the file, so the texts are always terminated.
        e.m_szDescriptor[kDescriptorBytes] = '\0';
        e.m_szUnits[kUnitsBytes] = '\0';
        // An entry of another schema takes only its counts and texts from the file. Its energy,
        // date, gain and exposure stay at their zero defaults.
        if (schema == kSchema) {
            std::int16_t gain = 0;
            if (!r.Get(&e.m_fEnergy) || !r.Get(&e.m_dtDateStatus) || !r.Get(&e.m_dtDate) || !r.Get(&gain) ||
                !r.Get(&e.m_fExposure))
                return ReadResult::BadFormat;
            e.m_nGain = std::uint16_t(gain);
            if (!e.HasUsableNumbers()) return ReadResult::BadFormat;
        }
        read.push_back(e);
    }
    *entries = std::move(read);
    *active = index;
    return ReadResult::Read;
}

} // namespace energycalib
