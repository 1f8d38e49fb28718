// The one place that knows which build this is: calling conventions, export
// macros and pointer width. Everything above the platform layer uses these.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// 32-bit Windows: the exact ABI the host and the driver library speak.
#define VRNX_CDECL __cdecl
#define VRNX_STDCALL __stdcall
#define VRNX_EXPORT
#define VRNX_INTERNAL
#else
// Native build: one calling convention; symbols the simulated host and the
// tests look up by name must stay visible.
#define VRNX_CDECL
#define VRNX_STDCALL
#define VRNX_EXPORT __attribute__((visibility("default")))
// On the declaration of a variable the extension defines: the library's own
// definitions are hidden, but position-independent code reaches a variable
// merely declared through the global offset table unless the declaration
// says so too. For those the host's process callback reads.
#define VRNX_INTERNAL __attribute__((visibility("hidden")))
#endif

// True on the 32-bit build, where every record shared with the host has its
// exact byte layout. The native 64-bit build widens only the pointer slots.
#define VRNX_POINTER_IS_32BIT (UINTPTR_MAX == 0xFFFFFFFFu)
