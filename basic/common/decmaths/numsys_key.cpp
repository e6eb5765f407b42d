// The numeric-system key and the hexadecimal form of a number.
#include <cstdio>
#include <cstring>

#include "mem_mgt.h"
#include "numerics.h"

char *numsys_key;
int numsys_keylen;

// Returns a salloc'd buffer of two uppercase hex digits per byte of the dec_t image, which the
// caller must free. *length excludes the terminating NUL.
char *CheckNumericGenerate(int *length, long n)
{
    // Zero-initialised so that any bytes the conversion leaves untouched are fixed.
    dec_t d{};
    NumericCvLONG(n, &d);
    unsigned char image[sizeof(dec_t)];
    std::memcpy(image, &d, sizeof image);
    auto *text = static_cast<char *>(salloc(2 * sizeof image + 1));
    for (std::size_t i = 0; i < sizeof image; ++i) std::snprintf(text + 2 * i, 3, "%2.2X", image[i]);
    *length = 2 * sizeof image;
    return text;
}

void GenNumSysKey()
{
    // Releases the earlier key before storing the new one.
    DPS_FREE(numsys_key);
    numsys_key = CheckNumericGenerate(&numsys_keylen, NUMSYS_KEY_CONSTANT);
}

void AcquireKeys() { GenNumSysKey(); }

void FreeKeys()
{
    DPS_FREE(numsys_key);
    numsys_keylen = 0;
}
