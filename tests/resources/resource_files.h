// The compiled resource files under test, read once per test program.
#pragma once

#include <vector>

#include "res_reader.h"

// The extension's VRNX_EX.rc and the simulated host's sim_host.rc, compiled
// by the build (libraries.cmake passes their paths).
const std::vector<res::Resource>& ExtensionResources();
const std::vector<res::Resource>& HostResources();
