// Ends the start flow with a given host result code and no message (a cancel, a failing host
// call). Derives from the standard exception directly: the entry's error mapping returns its code.
#pragma once

#include <cstdint>
#include <exception>

class PhotoshopErrorException : public std::exception {
public:
    explicit PhotoshopErrorException(int16_t code) : m_iCode(code) {}
    int16_t Code() const { return m_iCode; }

private:
    int16_t m_iCode;
};
