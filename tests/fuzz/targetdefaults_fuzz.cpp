// The pointing window's defaults file (*.TRG): four floats, the target's centre and the zero
// point. A file that reads gives four finite values.
#include "fuzzsupport.h"

#include "views/target/targetview.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    float values[4] = {-1, -1, -1, -1};
    if (!ReadTargetDefaults(bytes, values)) return 0;
    for (float v : values)
        if (!std::isfinite(v)) std::abort();
    return 0;
}
