// Compiled resource images (.res) registered per module, and the lookups
// that Windows does on a module's resource section.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "core.h"

namespace platform_internal {
namespace {

// Indexes compiled resource images and answers the Win32 resource calls from them.
// PlatformRegisterResources walks an image once and stores an entry per resource, tagged with the
// base address of its module. FindResourceEntry searches those entries by module, type and name,
// and strings and menus are decoded from the bytes it finds. The bytes are never copied, so an
// entry is good only while its module stays mapped; ForgetModuleResources drops the entries of a
// module that has been unloaded. Lock() guards the list.
struct ResourceStore {
  // Entries point into the registered images, which live for the whole
  // process (they are constant data of the modules).
  std::vector<std::unique_ptr<ResourceEntry>> entries;
};

ResourceStore& Store() {
  static auto* store = new ResourceStore;
  return *store;
}

// Copied bytewise, since a field may lie at an address unsuited to a direct 32-bit read.
uint32_t ReadDword(const uint8_t* data) {
  uint32_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

uint16_t ReadWord(const uint8_t* data) {
  uint16_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// Reads a type or name field of an entry header: an ordinal or a string.
bool ReadIdentifier(const uint8_t* data, size_t end, size_t& position, uint32_t& id,
                    std::string& name) {
  if (position + 2 > end) return false;
  // 0xFFFF announces an ordinal: the bytes FF FF 05 00 give id 5. Anything else is the first
  // character of a zero-terminated UTF-16 name. Just one of id and name is written, and position
  // ends behind the field.
  if (ReadWord(data + position) == 0xFFFF) {
    if (position + 4 > end) return false;
    id = ReadWord(data + position + 2);
    position += 4;
    return true;
  }
  std::u16string text;
  for (;;) {
    if (position + 2 > end) return false;
    uint16_t unit = ReadWord(data + position);
    position += 2;
    if (unit == 0) break;
    text.push_back(static_cast<char16_t>(unit));
  }
  name = Utf16ToAnsi(text);
  return true;
}

// Tests one identifier against a name as Windows callers pass it: an ordinal in the pointer, "#5"
// for the ordinal 5, or text compared without case. An id of 0 marks an entry that has a text
// name.
bool Matches(uint32_t id, const std::string& name, LPCSTR wanted) {
  // Has to come first, because an ordinal is not an address that could be read.
  if (IS_INTRESOURCE(wanted))
    return id == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wanted));
  if (wanted[0] == '#') return id != 0 && std::to_string(id) == wanted + 1;
  return id == 0 && EqualsNoCase(name, wanted);
}

}  // namespace

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Units up to 0xFF keep their value as one byte. Others become '?', so a character stored as a
  // surrogate pair gives two of them.
  for (char16_t unit : text) out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
  return out;
}

// The text form that Matches also accepts: the ordinal 5 becomes "#5", and a string is copied as
// it is.
std::string ResourceNameText(LPCSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return name;
}

// The load address of the executable, worked out on the first call and kept. It is found through
// the dynamic section, as for libraries, so it compares equal to the module stored with the
// executable's resources.
HINSTANCE MainModule() {
  static HINSTANCE main = [] {
    void* self = dlopen(nullptr, RTLD_LAZY);
    HINSTANCE base = nullptr;
    link_map* map = nullptr;
    if (self && dlinfo(self, RTLD_DI_LINKMAP, &map) == 0 && map) {
      Dl_info info{};
      if (dladdr(map->l_ld, &info) && info.dli_fbase) base = static_cast<HINSTANCE>(info.dli_fbase);
    }
    if (self) dlclose(self);
    return base;
  }();
  return main;
}

// A null module means the executable, and the first entry registered wins. Entries are allocated
// singly, so the pointer survives later registrations, until the module's entries are forgotten.
const ResourceEntry* FindResourceEntry(HINSTANCE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) return nullptr;
  if (!module) module = MainModule();
  std::lock_guard guard(Lock());
  for (const auto& entry : Store().entries) {
    if (entry->module == module && Matches(entry->typeId, entry->typeName, type) &&
        Matches(entry->nameId, entry->name, name))
      return entry.get();
  }
  return nullptr;
}

void ForgetModuleResources(HINSTANCE module) {
  std::lock_guard guard(Lock());
  auto& entries = Store().entries;
  // Ends the life of each HRSRC handed out for this module, since an HRSRC is a pointer to its
  // entry.
  std::erase_if(entries, [module](const auto& entry) { return entry->module == module; });
}

}  // namespace platform_internal

using namespace platform_internal;

extern "C" {

// moduleAddress may be an address anywhere in the module; dladdr turns it into the base that
// serves as the HMODULE. The data is referred to, not copied.
void PlatformRegisterResources(const void* moduleAddress, const unsigned char* data, size_t size) {
  Dl_info info{};
  if (!data || !dladdr(moduleAddress, &info) || !info.dli_fbase) return;
  auto module = static_cast<HINSTANCE>(info.dli_fbase);
  std::lock_guard guard(Lock());
  size_t position = 0;
  while (position + 8 <= size) {
    uint32_t dataSize = ReadDword(data + position);
    uint32_t headerSize = ReadDword(data + position + 4);
    // 16 bytes is the least a header can have: two sizes and two ordinals of 4 bytes each. The
    // limits are written as subtractions so that huge sizes in the data cannot overflow a sum.
    if (headerSize < 16 || headerSize > size - position || dataSize > size - position - headerSize)
      break;  // a damaged image: keep what was read so far
    size_t field = position + 8;
    size_t headerEnd = position + headerSize;
    auto entry = std::make_unique<ResourceEntry>();
    entry->module = module;
    if (!ReadIdentifier(data, headerEnd, field, entry->typeId, entry->typeName) ||
        !ReadIdentifier(data, headerEnd, field, entry->nameId, entry->name))
      break;
    entry->data = data + headerEnd;
    entry->size = dataSize;
    // A .res file opens with an empty entry of type 0, which is passed over.
    bool isNullEntry = entry->typeId == 0 && entry->typeName.empty();
    if (!isNullEntry) Store().entries.push_back(std::move(entry));
    // Entries start on 4-byte boundaries: a 32-byte header at 0 with 5 bytes of data puts the next
    // entry at 40.
    position = (headerEnd + dataSize + 3) & ~static_cast<size_t>(3);
  }
}

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // The handle is the entry's address, which LoadResource and SizeofResource cast back.
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(FindResourceEntry(module, name, type)));
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return nullptr;
  return const_cast<uint8_t*>(reinterpret_cast<const ResourceEntry*>(resource)->data);
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const ResourceEntry*>(resource)->size : 0;
}

// Strings are stored in blocks of 16. Id 37 lies in block (37 >> 4) + 1 = 3 at index 37 & 15 = 5,
// so five strings are stepped over first.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  const ResourceEntry* block =
      FindResourceEntry(instance, MAKEINTRESOURCEA((id >> 4) + 1), RT_STRING);
  if (!block) return 0;
  size_t position = 0;
  for (UINT index = 0; index <= (id & 15); ++index) {
    // Each string is a length in UTF-16 units, then the text without a terminator. Both are
    // checked against the block before they are read.
    if (position + 2 > block->size) return 0;
    size_t length = ReadWord(block->data + position);
    position += 2;
    if (position + length * 2 > block->size) return 0;
    if (index == (id & 15)) {
      std::u16string text;
      for (size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char16_t>(ReadWord(block->data + position + i * 2)));
      // An unused slot has length 0 and so returns 0, like a missing string.
      return CopyText(Utf16ToAnsi(text), buffer, size);
    }
    position += length * 2;
  }
  return 0;
}

// Builds a new menu on each call, which the caller owns.
HMENU WINAPI LoadMenuA(HINSTANCE instance, LPCSTR name) {
  const ResourceEntry* entry = FindResourceEntry(instance, name, RT_MENU);
  return entry ? BuildMenuFromTemplate(entry->data, entry->size) : nullptr;
}

}  // extern "C"
