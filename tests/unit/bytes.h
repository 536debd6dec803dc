// Test inputs written as strings, seen as the bytes the scanner takes.
#pragma once

#include <span>
#include <string_view>

inline std::span<const unsigned char> bytes_of(std::string_view s)
{
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}
