// Numbers as the dialogs and messages show and read them: '.' is the decimal
// mark whatever locale the host process set, as the C locale has it. The
// process locale belongs to the host; with a German one the C library would
// write "10,0000" and stop reading "2.5" at the point.
#pragma once

#include <cstddef>

// The number text starts with, read as atof reads it in the C locale
// (leading blanks, a sign, digits with '.', an exponent, "inf" and "nan");
// 0 when it starts with none.
double ParseDecimalText(const char* text);

// value with four decimals, as "%1.4f" writes it in the C locale; the text is
// cut to fit size and always ends in a zero.
void FormatFourDecimals(double value, char* out, size_t size);
