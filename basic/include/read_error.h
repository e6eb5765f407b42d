// What a reader returns instead of stopping the run: its callers decide where the run stops, with
// the same text, and a reader's tests assert the value. A reader leaves its output untouched when
// it returns an error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "message.h"

struct ReadError {
    int code = 0;            // 0: no error; otherwise the reader's own code for what it found
    std::string message;     // the text the run stops with, exactly as it is reported
    std::size_t offset = 0;  // byte offset in the input where it was found (0 when not known)
    // The enum the code is a value of, which names the reader: two readers' codes share numbers.
    const std::type_info *reader = nullptr;

    explicit operator bool() const { return code != 0; }
};

// An error carrying the reader's own code and a message formatted as printf does. Each reader
// names its codes in an `enum class <Name>Code : int` whose None is 0; the error carries that enum
// as its reader.
template <typename Code>
requires std::is_enum_v<Code>
inline ReadError read_error_v(Code code, std::size_t offset, const char *format, std::va_list ap) G_GNUC_PRINTF(3, 0);
template <typename Code>
requires std::is_enum_v<Code>
inline ReadError read_error_v(Code code, std::size_t offset, const char *format, std::va_list ap)
{
    char *text = g_strdup_vprintf(format, ap);
    ReadError error{static_cast<int>(code), text, offset, &typeid(Code)};
    g_free(text);
    return error;
}
template <typename Code>
requires std::is_enum_v<Code>
inline ReadError read_error(Code code, std::size_t offset, const char *format, ...) G_GNUC_PRINTF(3, 4);
template <typename Code>
requires std::is_enum_v<Code>
inline ReadError read_error(Code code, std::size_t offset, const char *format, ...)
{
    std::va_list ap;
    va_start(ap, format);
    ReadError error = read_error_v(code, offset, format, ap);
    va_end(ap);
    return error;
}

// Whether the error is one of the reader whose codes Code names (false when there is none).
template <typename Code>
requires std::is_enum_v<Code>
inline bool is_from(const ReadError &error) { return error && error.reader && *error.reader == typeid(Code); }

// Whether the error carries this code of this reader (None: there is no error, from any reader):
// how callers and tests compare with the enum, never with the bare number.
template <typename Code>
requires std::is_enum_v<Code>
inline bool is(const ReadError &error, Code code)
{
    if (code == Code{}) return !error;
    return is_from<Code>(error) && error.code == static_cast<int>(code);
}

// Stops the run with the error's text when there is one (the call at the intrinsic).
inline void stop_on(const ReadError &error)
{
    if (error) Abort("%s", error.message.c_str());
}
