// What the package's own files share: odf_package.cpp, the package in memory (its entries found
// and dropped), its reader (odf_package_reader.cpp) and its writer (odf_package_writer.cpp).
// Nothing else includes it.
#pragma once

#include <string_view>

#include <zip.h>

#include "odf_package.h"

inline constexpr const char *ODF_MIMETYPE = "mimetype";
inline constexpr const char *ODF_MANIFEST = "META-INF/manifest.xml";

// A signal stops the work libzip does through a callback: the callback fails, and the signal is
// acted on once libzip has returned and the new file is removed (no stop unwinds through libzip).
inline zip_int64_t odf_cancelled(zip_error_t *error)
{
    zip_error_set(error, ZIP_ER_CANCELLED, 0);
    return -1;
}

// An attribute value without the quotes it is stored with.
inline std::string_view odf_unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}
