// The four module classes as the host learns them: one 180-byte descriptor
// each, built in the registering routine's frame and handed to
// "RegisterModuleClass".
#include <cstring>

#include "extension/exports.h"
#include "host/extension.h"
#include "host/host_api.h"
#include "modules/modules.h"
#include "resources/resource_ids.h"

char ShortClassNames[4][13] = {};
char LongClassNames[4][39] = {};

namespace {

constexpr int32_t kClassCountA = 12;
constexpr int32_t kClassCountB = 16;
constexpr int32_t kClassHelpContext = 13650;

struct ModuleClass {
  const char* className;
  int32_t instanceSize;  // bytes of the class's settings block
  int32_t classId;       // short name string; also its command in the device menu
  const char* smallBitmap;
  const char* largeBitmap;
  ModuleMessageHandlerFn handler;
  ModuleProcessCallbackFn callback;
};

// In registration order; the index is the class's row in the name buffers.
const ModuleClass kModuleClasses[4] = {
    {"VRNX_AI", 656, IDS_ANALOG_INPUT_SHORT_NAME, resources::kAnalogInputSmallBitmap,
     resources::kAnalogInputLargeBitmap, AnalogInputMessageHandler, AnalogInputProcessCallback},
    {"VRNX_FI", 784, IDS_FREQUENCY_INPUT_SHORT_NAME, resources::kFrequencyInputSmallBitmap,
     resources::kFrequencyInputLargeBitmap, FrequencyInputMessageHandler,
     FrequencyInputProcessCallback},
    {"VRNX_DI", 656, IDS_DIGITAL_INPUT_SHORT_NAME, resources::kDigitalInputSmallBitmap,
     resources::kDigitalInputLargeBitmap, DigitalInputMessageHandler, DigitalInputProcessCallback},
    {"VRNX_DO", 656, IDS_DIGITAL_OUTPUT_SHORT_NAME, resources::kDigitalOutputSmallBitmap,
     resources::kDigitalOutputLargeBitmap, DigitalOutputMessageHandler,
     DigitalOutputProcessCallback},
};

int RegisterModuleClass(int index) {
  const ModuleClass& c = kModuleClasses[index];
  ModuleClassDescriptor descriptor;
  std::memset(&descriptor, 0, sizeof(descriptor));
  // LoadString cuts a longer text to the buffer and terminates it.
  LoadStringA(ExtensionInstance, static_cast<UINT>(c.classId), ShortClassNames[index],
              sizeof(ShortClassNames[index]));
  LoadStringA(ExtensionInstance, static_cast<UINT>(resources::LongNameStringId(c.classId)),
              LongClassNames[index], sizeof(LongClassNames[index]));
  descriptor.hInstance = ExtensionInstance;
  descriptor.ClassName = c.className;
  descriptor.InstanceSize = c.instanceSize;
  descriptor.CountA = kClassCountA;
  descriptor.CountB = kClassCountB;
  descriptor.ClassId = c.classId;
  descriptor.ShortClassName = ShortClassNames[index];
  descriptor.LongClassName = LongClassNames[index];
  descriptor.HelpContext = kClassHelpContext;
  descriptor.HelpFile = kHelpFile;
  descriptor.SmallBitmap = LoadBitmapA(ExtensionInstance, c.smallBitmap);
  descriptor.LargeBitmap = LoadBitmapA(ExtensionInstance, c.largeBitmap);
  descriptor.MessageHandler = c.handler;
  descriptor.ProcessCallback = c.callback;
  return HostFunction<HostRegisterModuleClassFn>(kFn_RegisterModuleClass)(&descriptor);
}

}  // namespace

int RegisterAnalogInputClass() { return RegisterModuleClass(0); }
int RegisterFrequencyInputClass() { return RegisterModuleClass(1); }
int RegisterDigitalInputClass() { return RegisterModuleClass(2); }
int RegisterDigitalOutputClass() { return RegisterModuleClass(3); }
