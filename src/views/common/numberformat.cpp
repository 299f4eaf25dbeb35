#include "views/common/numberformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

QString FormatSignificant(double value, int digits) {
    digits = std::clamp(digits, 1, 17);
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[64];
    // The position of the decimal point in the value's digits before they are rounded.
    int decpt = 0;
    if (value != 0.0) {
        std::snprintf(buf, sizeof buf, "%.16e", value);
        decpt = std::atoi(std::strchr(buf, 'e') + 1) + 1;
    }
    const int magnitude = decpt - 1;
    std::string s;
    if (magnitude < -1 || magnitude > digits - 1) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
        s = buf;
        // The mantissa always carries its point; the exponent has three digits.
        const std::size_t e = s.find('e');
        std::string mantissa = s.substr(0, e);
        const char sign = s[e + 1];
        const int exponent = std::atoi(s.c_str() + e + 2);
        if (mantissa.find('.') == std::string::npos) mantissa += '.';
        std::snprintf(buf, sizeof buf, "e%c%03d", sign, exponent);
        s = mantissa + buf;
    } else {
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - decpt), value);
        s = buf;
    }
    // Trailing zeros of the fraction go; the point and the exponent stay.
    const std::size_t point = s.find('.');
    if (point != std::string::npos) {
        std::size_t e = s.find('e');
        if (e == std::string::npos) e = s.size();
        std::size_t end = e;
        while (end > point + 1 && s[end - 1] == '0') --end;
        s.erase(end, e - end);
    }
    return QString::fromLatin1(s.c_str());
}
