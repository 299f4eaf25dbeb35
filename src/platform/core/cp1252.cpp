#include "platform/core/cp1252.h"

#include <array>
#include <cstdint>

namespace {
// The code points of bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined,
// which are read as the C1 control of the same number.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char ByteOf(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] == 0) return static_cast<char>(c);
    return '?';
}
} // namespace

QString Cp1252ToString(const char* field, std::size_t size) {
    QString out;
    for (std::size_t i = 0; i < size && field[i] != '\0'; ++i) {
        const auto b = static_cast<std::uint8_t>(field[i]);
        const char16_t c = (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) ? kHigh[b - 0x80] : char16_t(b);
        out += QChar(c);
    }
    return out;
}

void StringToCp1252(const QString& text, char* field, std::size_t size) {
    if (size == 0) return;
    std::size_t n = 0;
    for (QChar c : text) {
        if (n + 1 >= size) break;
        field[n++] = ByteOf(c.unicode());
    }
    for (; n < size; ++n) field[n] = '\0';
}
