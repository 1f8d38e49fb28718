// What a run says: the extension's message boxes on standard error and in
// messages.txt, and a write that failed.
#pragma once

#include <string>

#include "user.h"

namespace vrnxsim {

void PrintMessage(const ShownMessage& m);
// Every message box shown, each with its experiment time.
bool WriteMessages(const std::string& path);
// Reports the failed write and gives its exit code; a file of the staging
// folder is named by where it was to go (ShowPathAs).
int WriteFailed(const char* what = "results");

}  // namespace vrnxsim
