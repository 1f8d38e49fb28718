// String, menu and bitmap resources, and libraries loaded at run time.
#include <cstring>
#include <string>

#include "platform_fixture.h"

namespace {

using ResourceTest = PlatformTest;

// One row of the LoadStringA table. bufferSize is only the size told to the call; the array behind
// it has 64 bytes, so a row must not ask for more. expectedLength leaves out the terminator.
struct StringCase {
  UINT id;
  int bufferSize;
  int expectedLength;
  const char* expectedText;
};

TEST_F(ResourceTest, LoadStringCopiesWhatFitsAndEmptiesTheBufferForMissingStrings) {
  // Strings are stored in blocks of 16, in block id / 16 + 1: ids 1 to 3 share block 1, 4991 is
  // the last entry of block 312 and 4000 would be in block 251. The Latin text is split before its
  // "e" because e is a hex digit and would otherwise become part of the \xDF escape.
  const StringCase cases[] = {
      {IDS_HELLO, 64, 12, "Hello, world"},
      {IDS_HELLO, 13, 12, "Hello, world"},
      {IDS_HELLO, 12, 11, "Hello, worl"},  // the terminator takes the last byte
      {IDS_HELLO, 1, 0, ""},
      {IDS_LATIN, 64, 5,
       "Gr\xFC\xDF"
       "e"},
      {IDS_MENU_TEXT, 64, 20, "Acquisition Settings"},  // another block of 16
      {3, 64, 0, ""},                                   // same block, no string
      {4000, 64, 0, ""},                                // no block at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.bufferSize);
    char buffer[64];
    // The fill leaves no zero byte behind, so even the empty results match only if the call itself
    // writes the terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(Resources(), c.id, buffer, c.bufferSize), c.expectedLength);
    EXPECT_STREQ(buffer, c.expectedText);
  }
}

TEST_F(ResourceTest, MenuTemplateLoadsWithPopupsSeparatorsAndStates) {
  HMENU menu = LoadMenuA(Resources(), "TEST_MENU");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemID(menu, 0), 0xFFFFFFFFu);  // a popup has no command
  // A popup reports its item count in the high byte.
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), (1u << 8) | MF_POPUP);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(GetMenuItemCount(file), 3);
  // The ids are plain int macros while the call returns a UINT; the cast keeps the comparison
  // between equal signedness.
  EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(IDM_OPEN));
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(file, 2), static_cast<UINT>(IDM_EXIT));
  char text[32];
  // The length counts the ampersand of the mnemonic: "E&xit" is 5 characters and "&Tools" 6.
  EXPECT_EQ(GetMenuStringA(file, IDM_EXIT, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "E&xit");
  EXPECT_EQ(GetMenuStringA(menu, 1, text, sizeof text, MF_BYPOSITION), 6);
  EXPECT_STREQ(text, "&Tools");
  // Asked of the top menu by command, the search goes down into the popups: this item is not one
  // of the top menu's own two entries.
  EXPECT_EQ(GetMenuState(menu, IDM_SETUP, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(LoadMenuA(Resources(), "NO_SUCH_MENU"), nullptr);
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_EQ(GetMenuItemCount(file), -1);  // submenus go with their menu
}

TEST_F(ResourceTest, InsertMenuByPositionAddsAPopupToAnotherMenu) {
  HMENU host = CreateMenu();
  AppendMenuA(host, MF_STRING, 1, "File");
  AppendMenuA(host, MF_STRING, 2, "Help");
  HMENU popup = GetSubMenu(LoadMenuA(Resources(), "TEST_MENU"), 0);
  // With MF_POPUP the id argument carries the submenu's handle, hence the cast. Inserting at
  // position 1 pushes "Help" from 1 to 2.
  ASSERT_TRUE(InsertMenuA(host, 1, MF_BYPOSITION | MF_POPUP | MF_STRING,
                          reinterpret_cast<UINT_PTR>(popup), "Vornex"));
  ASSERT_EQ(GetMenuItemCount(host), 3);
  char text[32];
  GetMenuStringA(host, 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Vornex");
  EXPECT_EQ(GetSubMenu(host, 1), popup);
  GetMenuStringA(host, 2, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Help");
  // A position past the end appends; a command id that is not there fails.
  EXPECT_TRUE(InsertMenuA(host, 99, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
  // The host held positions 0 to 2, so the request for 99 ends up at 3.
  EXPECT_EQ(GetMenuState(host, 3, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_FALSE(InsertMenuA(host, 12345, MF_BYCOMMAND | MF_STRING, 7, "x"));
  EXPECT_TRUE(DestroyMenu(host));
}

TEST_F(ResourceTest, BitmapResourceReportsItsSizeAndIsCounted) {
  // The test compares against this baseline, not against zero, so objects that are alive already
  // do not disturb it.
  size_t before = automation::LiveGdiObjects();
  HBITMAP bitmap = LoadBitmapA(Resources(), "TEST_BMP");
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  // On success the call returns the number of bytes it wrote, here the whole structure.
  EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 22);
  EXPECT_EQ(info.bmHeight, 30);
  EXPECT_EQ(info.bmBitsPixel, 24);
  EXPECT_EQ(automation::LiveGdiObjects(), before + 1);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(automation::LiveGdiObjects(), before);
  // The handle died with the first delete, so a second one must be refused.
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(LoadBitmapA(Resources(), "NO_SUCH_BMP"), nullptr);
}

TEST_F(ResourceTest, LibraryIsAttachedFoundByNameAndDetachedWithItsResources) {
  // The library's entry point reports through the last error; clearing it first keeps an old value
  // from passing for the attach mark.
  SetLastError(0);
  HMODULE library = LoadLibraryA("PlatformTestDll.DLL");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetLastError(), 0xA77AC4u);  // DllMain saw DLL_PROCESS_ATTACH
  EXPECT_NE(library, Resources());
  EXPECT_EQ(GetModuleHandleA("PlatformTestDll.DLL"), library);
  using AnswerFn = int (*)();
  // Through void (*)(), as with any FARPROC, to keep -Wcast-function-type quiet.
  auto answer = reinterpret_cast<AnswerFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "PlatformTestDllAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // MAKEINTRESOURCEA(3) asks for an export by ordinal instead of by name.
  EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(3)), nullptr);
  // The library's own resources are found through its instance.
  char text[32];
  EXPECT_EQ(LoadStringA(library, IDS_HELLO, text, sizeof text), 12);
  EXPECT_TRUE(FreeLibrary(library));
  // Read directly after FreeLibrary, before another call can replace the last error.
  EXPECT_EQ(GetLastError(), 0xDE7AC4u);  // DLL_PROCESS_DETACH
  EXPECT_EQ(LoadStringA(library, IDS_HELLO, text, sizeof text), 0);
  // The single load has already been balanced, so a second release fails.
  EXPECT_FALSE(FreeLibrary(library));
  EXPECT_EQ(LoadLibraryA("NoSuchLibrary.DLL"), nullptr);
}

}  // namespace
