// The operations' table and the capture, comparison, hand-out and
// description of calls built on it. The same code runs in the tracing
// library, the simulated driver and vrnx-sim, so a trace means one thing.
#include "trace/trace_operations.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "driver/driver_api.h"

namespace vrnxtrace {
namespace {

constexpr int Count(const char* kinds) {
  int n = 0;
  while (kinds[n] != '\0') ++n;
  return n;
}

#define VRNX_OP(ordinal, name, kinds, names) \
  { ordinal, name, kinds, names, Count(kinds) }
constexpr std::array<OperationSignature, kOperationCount> kOperations = {{
    VRNX_OP(5, "DrvPreOpen", "i", "zero"),
    VRNX_OP(2, "DrvOpen", "t", "name"),
    VRNX_OP(3, "DrvClose", "i", "handle"),
    VRNX_OP(17, "DrvGetDeviceCount", "o", "count"),
    VRNX_OP(14, "DrvGetDeviceList", "Nk", "names,count"),
    VRNX_OP(21, "DrvAddDevice", "t", "device"),
    VRNX_OP(86, "DrvSetAcquisitionMode", "iii", "handle,mode,subMode"),
    VRNX_OP(113, "DrvSetOption", "iiiif", "handle,target,scope,option,value"),
    VRNX_OP(64, "DrvSetScanList", "iaaai", "handle,entries,gains,flags,count"),
    VRNX_OP(87, "DrvSetStartCondition", "icccccccit", "handle,c1,c2,c3,c4,c5,c6,c7,mode,slope"),
    VRNX_OP(71, "DrvSetRunMode", "iiii", "handle,mode,a,b"),
    VRNX_OP(85, "DrvSetScanPeriod", "iiifo", "handle,a,b,period,achieved"),
    VRNX_OP(15, "DrvQuery", "iiio", "handle,what,item,value"),
    VRNX_OP(77, "DrvSetupTransfer", "iiii", "handle,a,scans,flags"),
    VRNX_OP(78, "DrvStartTransfer", "i", "handle"),
    VRNX_OP(75, "DrvArm", "i", "handle"),
    VRNX_OP(80, "DrvGetTransferStatus", "ioo", "handle,status,available"),
    VRNX_OP(84, "DrvReadScans", "iSiio", "handle,buffer,scans,bytesPerValue,read"),
    VRNX_OP(76, "DrvDisarm", "i", "handle"),
    VRNX_OP(79, "DrvStopTransfer", "i", "handle"),
    VRNX_OP(42, "DrvWriteDigital", "iiiiiii", "handle,what,port,unit,zero,bits,mask"),
    VRNX_OP(16, "DrvGetErrorText", "iE", "code,text"),
}};
#undef VRNX_OP

// The table follows the driver boundary's own list, ordinal for ordinal.
constexpr bool SameAsDriverTable() {
  for (size_t i = 0; i < kOperations.size(); ++i) {
    if (kOperations[i].ordinal != kDriverOperations[i].ordinal) return false;
    if (std::string_view(kOperations[i].name) != kDriverOperations[i].name) return false;
  }
  return std::size(kDriverOperations) == kOperations.size();
}
static_assert(SameAsDriverTable());

// Bounds on what a recorder copies out of a caller's memory.
constexpr int kMaxArrayWords = 65536;
constexpr int kMaxDeviceNames = 4096;
constexpr size_t kMaxTextBytes = kDrvErrorTextSize;

void AddPart(TraceCall& call, PartTag tag, const void* data, size_t size) {
  TracePart part;
  part.tag = tag;
  const auto* bytes = static_cast<const uint8_t*>(data);
  part.bytes.assign(bytes, bytes + size);
  call.parts.push_back(std::move(part));
}

void AddWord(TraceCall& call, PartTag tag, uint32_t word) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
  AddPart(call, tag, bytes, 4);
}

std::string ArgName(const OperationSignature& op, int index) {
  std::string_view names = op.argNames;
  for (int i = 0; i < index; ++i) names.remove_prefix(std::min(names.size(), names.find(',') + 1));
  return std::string(names.substr(0, names.find(',')));
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string WordText(char kind, uint32_t word) {
  if (kind == 'f') return Number(std::bit_cast<float>(word));
  return std::to_string(static_cast<int32_t>(word));
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) < 32) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(ch));
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string WordsText(const TracePart& part, size_t limit) {
  std::string out = "[";
  const size_t n = part.bytes.size() / 4;
  for (size_t i = 0; i < n && i < limit; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%s0x%x", i ? " " : "", WordAt(part, i));
    out += text;
  }
  if (n > limit) out += " ... (" + std::to_string(n) + " words)";
  return out + "]";
}

bool ReadsInput(char kind) { return kind == 't' || kind == 'a' || kind == 'c'; }

// The part that holds what argument i handed in: parts of one tag follow
// their non-null arguments in order.
const TracePart* InputPart(const OperationSignature& op, const TraceCall& call, int i) {
  const PartTag tag = op.kinds[i] == 't' ? PartTag::InText : PartTag::InWords;
  int skip = 0;
  for (int j = 0; j < i; ++j) {
    const bool sameTag = op.kinds[j] == 't' ? tag == PartTag::InText
                                            : ReadsInput(op.kinds[j]) && tag == PartTag::InWords;
    if (sameTag && j < int(call.args.size()) && call.args[size_t(j)] != 0) ++skip;
  }
  if (i >= int(call.args.size()) || call.args[size_t(i)] == 0) return nullptr;
  return FindPart(call, tag, skip);
}

std::string ArgumentText(const OperationSignature& op, const TraceCall& call, int i,
                         size_t wordLimit) {
  const char kind = op.kinds[i];
  const uint32_t word = i < int(call.args.size()) ? call.args[size_t(i)] : 0;
  if (ReadsInput(kind)) {
    if (word == 0) return "null";
    const TracePart* part = InputPart(op, call, i);
    if (part == nullptr) return "*";
    if (kind == 't') return Quoted(PartText(*part));
    if (kind == 'c') return std::to_string(static_cast<int32_t>(WordAt(*part, 0)));
    return WordsText(*part, wordLimit);
  }
  if (kind == 'i' || kind == 'f' || kind == 'k') return WordText(kind, word);
  return word != 0 ? "*" : "null";
}

// An empty part has no bytes to copy from.
void CopyOut(void* to, const std::vector<uint8_t>& from, size_t size) {
  if (size > 0) std::memcpy(to, from.data(), size);
}

}  // namespace

std::span<const OperationSignature> Operations() { return kOperations; }

const OperationSignature* FindOperation(uint16_t ordinal) {
  for (const OperationSignature& op : kOperations) {
    if (op.ordinal == ordinal) return &op;
  }
  return nullptr;
}

ArgSlot IntArg(int value) { return {static_cast<uint32_t>(value), nullptr}; }
ArgSlot FloatArg(float value) { return {std::bit_cast<uint32_t>(value), nullptr}; }
ArgSlot PointerArg(const void* pointer) {
  return {pointer != nullptr ? 1u : 0u, const_cast<void*>(pointer)};
}

void CaptureInputs(const OperationSignature& op, std::span<const ArgSlot> args, TraceCall& call) {
  call.ordinal = op.ordinal;
  call.args.clear();
  call.parts.clear();
  const int n = std::min<int>(op.argCount, static_cast<int>(args.size()));
  const int arrayLength = n > 0 ? static_cast<int32_t>(args[size_t(n - 1)].word) : 0;
  for (int i = 0; i < n; ++i) {
    const ArgSlot& a = args[size_t(i)];
    const char kind = op.kinds[i];
    switch (kind) {
      case 'i':
      case 'f':
        call.args.push_back(a.word);
        break;
      case 'k':
        call.args.push_back(a.pointer != nullptr ? *static_cast<const uint32_t*>(a.pointer) : 0u);
        break;
      default:
        call.args.push_back(a.pointer != nullptr ? 1u : 0u);
        break;
    }
    if (a.pointer == nullptr) continue;
    if (kind == 't') {
      const auto* text = static_cast<const char*>(a.pointer);
      AddPart(call, PartTag::InText, text, strnlen(text, kMaxTextBytes));
    } else if (kind == 'a' && arrayLength > 0 && arrayLength <= kMaxArrayWords) {
      AddPart(call, PartTag::InWords, a.pointer, size_t(arrayLength) * 4);
    } else if (kind == 'a') {
      AddPart(call, PartTag::InWords, a.pointer, 0);
    } else if (kind == 'c') {
      AddPart(call, PartTag::InWords, a.pointer, 4);
    }
  }
}

void CaptureOutputs(const OperationSignature& op, std::span<const ArgSlot> args, TraceCall& call,
                    int scanLength, bool keepScans) {
  const int n = std::min<int>(op.argCount, static_cast<int>(args.size()));
  for (int i = 0; i < n; ++i) {
    const ArgSlot& a = args[size_t(i)];
    if (a.pointer == nullptr) continue;
    switch (op.kinds[i]) {
      case 'o':
      case 'k':
        AddPart(call, PartTag::OutWords, a.pointer, 4);
        break;
      case 'N': {
        const ArgSlot& count = args[size_t(i + 1)];
        const int written =
            count.pointer != nullptr ? *static_cast<const int32_t*>(count.pointer) : 0;
        AddPart(call, PartTag::OutBytes, a.pointer,
                size_t(std::clamp(written, 0, kMaxDeviceNames)) * kDrvDeviceNameSize);
        break;
      }
      case 'E': {
        const auto* text = static_cast<const char*>(a.pointer);
        AddPart(call, PartTag::OutBytes, text,
                std::min(strnlen(text, kMaxTextBytes) + 1, kMaxTextBytes));
        break;
      }
      case 'S': {
        // The scans read, never more than asked for.
        const ArgSlot& read = args[size_t(n - 1)];
        const int asked = static_cast<int32_t>(args[2].word);
        const int scans =
            read.pointer != nullptr
                ? std::clamp(*static_cast<const int32_t*>(read.pointer), 0, std::max(asked, 0))
                : 0;
        const size_t values = size_t(scans) * size_t(std::max(scanLength, 0));
        if (keepScans) {
          AddPart(call, PartTag::OutScans, a.pointer, values * 4);
        } else {
          AddWord(call, PartTag::OutScanCount, static_cast<uint32_t>(values));
        }
        break;
      }
      default:
        break;
    }
  }
}

std::string DifferenceFrom(const OperationSignature& op, std::span<const ArgSlot> args,
                           const TraceCall& recorded) {
  if (recorded.ordinal != op.ordinal) {
    const OperationSignature* other = FindOperation(recorded.ordinal);
    return std::string("the operation is ") + op.name + ", the trace has " +
           (other != nullptr ? other->name : "another");
  }
  TraceCall live;
  CaptureInputs(op, args, live);
  for (int i = 0; i < op.argCount; ++i) {
    const uint32_t mine = live.args[size_t(i)];
    const uint32_t theirs = i < int(recorded.args.size()) ? recorded.args[size_t(i)] : 0;
    if (mine == theirs) continue;
    const char kind = op.kinds[i] == 'f' ? 'f' : 'i';
    return "argument " + std::to_string(i + 1) + " (" + ArgName(op, i) + ") is " +
           WordText(kind, mine) + ", the trace has " + WordText(kind, theirs);
  }
  for (int i = 0; i < op.argCount; ++i) {
    if (!ReadsInput(op.kinds[i])) continue;
    const TracePart* mine = InputPart(op, live, i);
    const TracePart* theirs = InputPart(op, recorded, i);
    if ((mine == nullptr) != (theirs == nullptr) ||
        (mine != nullptr && mine->bytes != theirs->bytes)) {
      return "argument " + std::to_string(i + 1) + " (" + ArgName(op, i) + ") is " +
             ArgumentText(op, live, i, 64) + ", the trace has " + ArgumentText(op, recorded, i, 64);
    }
  }
  return {};
}

void HandOutOutputs(const OperationSignature& op, std::span<const ArgSlot> args,
                    const TraceCall& recorded, int scanLength) {
  int wordsSeen = 0, bytesSeen = 0;
  const int n = std::min<int>(op.argCount, static_cast<int>(args.size()));
  for (int i = 0; i < n; ++i) {
    const ArgSlot& a = args[size_t(i)];
    const char kind = op.kinds[i];
    if (kind == 'o' || kind == 'k') {
      const TracePart* part = FindPart(recorded, PartTag::OutWords, wordsSeen++);
      if (a.pointer != nullptr && part != nullptr && part->bytes.size() >= 4) {
        const uint32_t word = WordAt(*part, 0);
        std::memcpy(a.pointer, &word, 4);
      }
    } else if (kind == 'N' || kind == 'E') {
      const TracePart* part = FindPart(recorded, PartTag::OutBytes, bytesSeen++);
      if (a.pointer == nullptr || part == nullptr) continue;
      size_t room = kMaxTextBytes;
      if (kind == 'N') {
        // The capacity the caller stated, in names.
        const ArgSlot& count = args[size_t(i + 1)];
        const int capacity =
            count.pointer != nullptr ? *static_cast<const int32_t*>(count.pointer) : 0;
        // A caller that states none gets as many as the trace says were written.
        const TracePart* written = FindPart(recorded, PartTag::OutWords, wordsSeen);
        const int recordedCount =
            written != nullptr ? static_cast<int32_t>(WordAt(*written, 0)) : 0;
        room = size_t(std::clamp(capacity > 0 ? capacity : recordedCount, 0, kMaxDeviceNames)) *
               kDrvDeviceNameSize;
      }
      const size_t size = std::min(room, part->bytes.size());
      CopyOut(a.pointer, part->bytes, size);
      if (kind == 'E' && size > 0) static_cast<char*>(a.pointer)[size - 1] = '\0';
      if (kind == 'E' && size == 0) static_cast<char*>(a.pointer)[0] = '\0';
    } else if (kind == 'S' && a.pointer != nullptr) {
      const int asked = std::max<int>(static_cast<int32_t>(args[2].word), 0);
      const size_t room = size_t(asked) * size_t(std::max(scanLength, 0)) * 4;
      if (const TracePart* kept = FindPart(recorded, PartTag::OutScans)) {
        CopyOut(a.pointer, kept->bytes, std::min(room, kept->bytes.size()));
      } else if (const TracePart* counted = FindPart(recorded, PartTag::OutScanCount)) {
        std::memset(a.pointer, 0, std::min(room, size_t(WordAt(*counted, 0)) * 4));
      }
    }
  }
}

const char* CodeMeaning(int code) {
  switch (code) {
    case kDrvDeviceNotFoundA:
    case kDrvDeviceNotFoundB:
    case kDrvDeviceNotFoundC:
      return "device not found";
    case kDrvInvalidChannelA:
    case kDrvInvalidChannelB:
      return "invalid channel";
    case kDrvBufferOverrunA:
    case kDrvBufferOverrunB:
      return "buffer overrun";
    case kDrvNoOutputChangeWhileScanning:
      return "no output change while scanning";
    default:
      return "";
  }
}

std::string DescribeRequest(const TraceCall& call) {
  const OperationSignature* op = FindOperation(call.ordinal);
  if (op == nullptr) return "operation " + std::to_string(call.ordinal);
  std::string out = std::string(op->name) + "(";
  for (int i = 0; i < op->argCount; ++i) {
    out += (i ? ", " : "") + ArgName(*op, i) + " " + ArgumentText(*op, call, i, 8);
  }
  return out + ")";
}

std::string DescribeCall(const TraceCall& call) {
  const OperationSignature* op = FindOperation(call.ordinal);
  std::string out = DescribeRequest(call) + " = " + std::to_string(call.result);
  if (op == nullptr) return out;
  if (op->ordinal == kOrdinalOpen) {
    out += call.result != 0 ? " (handle)" : " (no handle)";
  } else if (const char* meaning = CodeMeaning(call.result); meaning[0] != '\0') {
    out += std::string(" (") + meaning + ")";
  }
  std::string outputs;
  int wordsSeen = 0, bytesSeen = 0;
  for (int i = 0; i < op->argCount; ++i) {
    const char kind = op->kinds[i];
    const std::string name = ArgName(*op, i);
    if (kind == 'o' || kind == 'k') {
      if (const TracePart* p = FindPart(call, PartTag::OutWords, wordsSeen++)) {
        // A float the driver wrote: the period it achieved.
        const bool isFloat = op->ordinal == 85;
        outputs += "; " + name + " " + WordText(isFloat ? 'f' : 'i', WordAt(*p, 0));
      }
    } else if (kind == 'N') {
      if (const TracePart* p = FindPart(call, PartTag::OutBytes, bytesSeen++)) {
        outputs += "; " + name + " [";
        for (size_t at = 0; at + kDrvDeviceNameSize <= p->bytes.size(); at += kDrvDeviceNameSize) {
          const auto* text = reinterpret_cast<const char*>(p->bytes.data() + at);
          outputs += (at ? " " : "") + Quoted(std::string(text, strnlen(text, kDrvDeviceNameSize)));
        }
        outputs += "]";
      }
    } else if (kind == 'E') {
      if (const TracePart* p = FindPart(call, PartTag::OutBytes, bytesSeen++)) {
        outputs += "; " + name + " " + Quoted(PartText(*p));
      }
    } else if (kind == 'S') {
      if (const TracePart* p = FindPart(call, PartTag::OutScans)) {
        outputs += "; " + name + " " + std::to_string(p->bytes.size() / 4) + " values";
        if (p->bytes.size() >= 4) {
          outputs += " from " + Number(std::bit_cast<float>(WordAt(*p, 0)));
        }
      } else if (const TracePart* c = FindPart(call, PartTag::OutScanCount)) {
        outputs += "; " + name + " " + std::to_string(WordAt(*c, 0)) + " values (not kept)";
      }
    }
  }
  return out + outputs;
}

}  // namespace vrnxtrace
