// What the two automation implementations share: the records of what the
// extension asked of the system (message boxes and their answers, help
// calls, cursors, drawing, thread priorities), the answer a message box
// gets, and the user's mouse. Each platform supplies the lock, whether a
// window takes input, and how queued messages are delivered.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace automation_common {

struct Records {
  std::vector<automation::MessageBoxRecord> messageBoxes;
  std::deque<int> messageBoxAnswers;
  int defaultMessageBoxAnswer = 0;
  automation::MessageBoxHandler messageBoxHandler;
  std::vector<automation::HelpCall> helpCalls;
  std::vector<HCURSOR> cursors;
  HCURSOR currentCursor = nullptr;
  std::vector<automation::Segment> segments;
  std::vector<automation::Blit> blits;
  std::vector<automation::PriorityChange> priorities;
};

// The records; touch them only under a RecordsGuard (message boxes, threads
// and drawing may come from a thread that is not the dialogs' own).
Records& Recorded();
struct RecordsGuard {
  RecordsGuard();
  ~RecordsGuard();
  RecordsGuard(const RecordsGuard&) = delete;
  RecordsGuard& operator=(const RecordsGuard&) = delete;
};

// The answer of a message box of this type: the handler's, else the next
// queued, else the default; 0 from any of them is the box's first button.
// The box is recorded with its answer.
automation::MessageBoxRecord AnswerMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int FirstButtonOf(UINT type);

// Empties the records and forgets the answers and the handler.
void ClearRecords();

// For DumpDialog: a text in double quotes, a rectangle as "(x,y wxh)".
std::string Quoted(const std::string& text);
std::string RectText(const RECT& rect);

// Supplied by each platform.
void LockRecords();
void UnlockRecords();
void StartRecording();         // before the first record is kept
bool TakesInput(HWND window);  // there, enabled, and its dialog enabled
void DeliverQueuedMessages();  // as the modal loop would, after each action

}  // namespace automation_common
