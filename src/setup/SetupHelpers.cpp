#include "setup/SetupHelpers.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace setupfiles {

double LeadingNumber(const QString &text) {
    const QByteArray bytes = text.toLatin1();
    const char *p = bytes.constData();
    const char *const e = p + bytes.size();
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Only digits or a decimal point start a number ("inf" and "nan" are none).
    if (p == e || !((*p >= '0' && *p <= '9') || *p == '.'))
        return 0.0;
    double v = 0.0;
    const auto r = std::from_chars(p, e, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // A huge number counts as an overflow for the callers; a tiny one is 0.
        const std::string_view consumed(p, size_t(r.ptr - p));
        v = consumed.find("e-") != std::string_view::npos || consumed.find("E-") != std::string_view::npos ? 0.0
                                                                                                           : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -v : v;
}

} // namespace setupfiles
