// The record and replay modes inside the simulated driver (sim_trace_record.cpp,
// sim_trace_replay.cpp), as sim_dispatch.cpp uses them on every call.
#pragma once

#include <cstdint>
#include <span>

#include "trace/trace_operations.h"

// A small number per thread, in the order threads first called: 1, 2, ...
uint32_t CallingThread();
// The driver's clock, virtual or real, in microseconds.
uint64_t DriverClockUs();

bool RecordingActive();
// call holds the inputs, thread and start time; adds result and outputs.
void RecordCall(vrnxtrace::OperationIndex index, std::span<const vrnxtrace::ArgSlot> args,
                vrnxtrace::TraceCall& call, int result);

bool ReplayActive();
int ReplayCall(vrnxtrace::OperationIndex index, std::span<const vrnxtrace::ArgSlot> args);

// Both modes end (SimDrvReset).
void EndTraceModes();
