// The trace reader and what a replay does with a call it read: any bytes
// are either refused at an offset inside them or read into calls whose
// description and hand-out stay within the trace's and the caller's bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "trace/trace_format.h"
#include "trace/trace_operations.h"

using namespace vrnxtrace;

namespace {

// Buffers as the extension passes them: 16 device names, a 256-byte text,
// a block of 10 scans of 8 entries.
constexpr int kNames = 16;
constexpr int kScans = 10;
constexpr int kScanLength = 8;

void HandOut(const TraceCall& call) {
  const OperationSignature* op = FindOperation(call.ordinal);
  if (op == nullptr) std::abort();  // the reader refuses unknown ordinals
  std::vector<char> names(size_t(kNames) * 64);
  std::vector<char> text(256);
  std::vector<float> scans(size_t(kScans) * kScanLength);
  std::vector<int32_t> words(8, kNames);
  std::vector<ArgSlot> args;
  for (int i = 0; i < op->argCount; ++i) {
    switch (op->kinds[i]) {
      case 'N':
        args.push_back(PointerArg(names.data()));
        break;
      case 'E':
        args.push_back(PointerArg(text.data()));
        break;
      case 'S':
        args.push_back(PointerArg(scans.data()));
        break;
      case 'o':
      case 'k':
      case 'c':
        args.push_back(PointerArg(&words[size_t(i) % words.size()]));
        break;
      case 't':
      case 'a':
      case 'p':
        args.push_back(PointerArg(nullptr));
        break;
      default:
        args.push_back(IntArg(i == 2 ? kScans : 1));
        break;
    }
  }
  (void)DifferenceFrom(*op, args, call);
  HandOutOutputs(*op, args, call, kScanLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TraceReadResult read = ReadTrace({data, size});
  if (!read.trace) {
    if (read.errorOffset > size || read.error.empty()) std::abort();
    return 0;
  }
  for (const TraceCall& call : read.trace->calls) {
    if (call.offset >= size) std::abort();
    (void)DescribeCall(call);
    HandOut(call);
  }
  return 0;
}
