// sscanf("%f") reads with strtof; strtof_l with a C locale reads the same, whatever the process's
// locale is.
#include "common/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

namespace {

locale_t CLocale()
{
    // Made once and kept for the life of the process, like the C library's own locales.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool ParseFloat(std::string_view text, float& value)
{
    const locale_t locale = CLocale();
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    const std::string copy(text); // strtof needs a terminated string
    char* end = nullptr;
    const float number = strtof_l(copy.c_str(), &end, locale);
    if (end == copy.c_str())
        return false;
    value = number;
    return true;
}
