// A stand-in for the driver's transfer calls, for the benchmarks that count
// the extension alone: linked into a bench program, its DrvGetTransferStatus
// and DrvReadScans are the ones the extension's driver table binds. Until
// AnswerTransfersAtOnce they pass every call on to the simulated driver, so
// a world is set up and started as usual.
#pragma once

namespace bench {

// From now on the status reports `available` scans waiting and no error,
// and a read hands back every scan asked for at once, leaving the buffer as
// the bench filled it.
void AnswerTransfersAtOnce(int available);
// Back to the simulated driver.
void AnswerTransfersFromDriver();

}  // namespace bench
