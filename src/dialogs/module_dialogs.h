// The load and store steps of the four module settings dialogs: load fills
// the channel controls from the working copy and builds the channel's input
// list; store reads the controls back and reserves the chosen place.
#pragma once

#include <cstdint>

#include "platform/win32.h"

void LoadAnalogInputChannel(HWND dialog, uint32_t channel);
void StoreAnalogInputChannel(HWND dialog, uint32_t channel);
void LoadFrequencyInputChannel(HWND dialog, uint32_t channel);
void StoreFrequencyInputChannel(HWND dialog, uint32_t channel);
void LoadDigitalInputChannel(HWND dialog, uint32_t channel);
void StoreDigitalInputChannel(HWND dialog, uint32_t channel);
void LoadDigitalOutputChannel(HWND dialog, uint32_t channel);
void StoreDigitalOutputChannel(HWND dialog, uint32_t channel);
