// Numbers shown, typed and copied, independent of the process's locale: a host with a GUI toolkit
// sets the C library's locale from the environment, and then printf writes "0,700" and scanf reads
// "0.7" as 0. The texts are those of the named printf conversions in the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "%.<digits>g" (also what "%-.3g" gives without a field width).
std::string FormatSignificant(double value, int digits);
// "%.<decimals>f".
std::string FormatFixed(double value, int decimals);

// What sscanf("%f") reads in the C locale: leading white space, a sign, decimal or hexadecimal
// digits with an exponent, "inf", "nan"; trailing text is ignored. False when nothing was read.
bool ParseFloat(std::string_view text, float& value);
// An unsigned decimal number filling the whole text (white space around it allowed) that fits
// 0 … maximum; false for anything else, a sign included.
bool ParseUnsigned(std::string_view text, uint32_t maximum, uint32_t& value);
// Leading white space, an optional sign and leading digits, as atoi reads them; nothing gives 0.
// Values beyond ±limit are cut to it.
int64_t ParseLeadingInteger(std::string_view text, int64_t limit);
