#include "common/CrashHandler.h"

#include <cstring>

CivilTime CivilFromSeconds(int64_t secondsSinceEpoch)
{
    // Days to civil date in the proleptic Gregorian calendar (eras of 400 years).
    int64_t days = secondsSinceEpoch / 86400;
    int64_t rest = secondsSinceEpoch % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    CivilTime t;
    t.iYear = static_cast<int>(year);
    t.iMonth = static_cast<int>(month);
    t.iDay = static_cast<int>(day);
    t.iHour = static_cast<int>(rest / 3600);
    t.iMinute = static_cast<int>(rest / 60 % 60);
    t.iSecond = static_cast<int>(rest % 60);
    return t;
}

void FormatCrashDumpName(const CivilTime& time, char (&name)[kCrashDumpNameSize])
{
    auto put = [&name](size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            name[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, time.iYear, 4);
    put(4, time.iMonth, 2);
    put(6, time.iDay, 2);
    name[8] = '-';
    put(9, time.iHour, 2);
    put(11, time.iMinute, 2);
    put(13, time.iSecond, 2);
    std::memcpy(name + 15, ".dmp", 5);
}
