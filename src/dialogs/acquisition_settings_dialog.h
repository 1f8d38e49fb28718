// The acquisition settings dialog's text-to-number step, shared with tests.
#pragma once

// Makes "," and the host's decimal separator into "." in place, then reads
// the longest leading number (0.0 when there is none).
double ParseRateText(char* text);
