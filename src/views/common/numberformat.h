#pragma once
// Numbers as the exported texts of the chart views have always written them: `digits`
// significant digits, fixed notation from 0.1 up to the magnitude the digits hold, otherwise
// exponential with a signed three-digit exponent; trailing zeros of the fraction are dropped
// but the decimal point stays ("1.", "0.25", "1.5e-002", "1.23457e+006").
#include <QString>

QString FormatSignificant(double value, int digits = 6);
