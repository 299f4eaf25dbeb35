#pragma once
// Rectangles and points with the semantics the program has always used: left and top are
// inclusive, what right and bottom mean is stated where each is used. Plain fixed-width
// fields, so they can lie inside stored records.
#include <cstdint>

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};
static_assert(sizeof(POINT) == 8);

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};
static_assert(sizeof(RECT) == 16);
