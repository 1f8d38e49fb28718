/*
 * Plays the person in front of the extension's dialogs and message boxes. StartUser gives the
 * automation layer two handlers and StopUser takes them away; in between, Answer picks the unit
 * names set beforehand and AnswerMessageBox records each box and says OK. DescribeDialog turns
 * Answer to describing for one dialog. All of them share the one UserState.
 */
#include "user.h"

#include "dialog_picture.h"
#include "platform/automation.h"
#include "sim/host/sim_host.h"

namespace vrnxsim {
namespace {

constexpr int kAttachedList = 27212;
constexpr int kInUseList = 27213;
constexpr int kAvailableList = 27215;

struct UserState {
  std::function<void(const ShownMessage&)> shown;
  std::vector<ShownMessage> messages;
  std::string unitToSelect;
  std::optional<std::string> replacement;
  // Set by DescribeDialog and cleared by the first dialog that comes, so a second one is answered
  // in the usual way.
  bool describing = false;
  std::string description;
  std::string pictureFile;
  bool pictureWritten = false;
};
// Created at first use and kept to the end of the program. StartUser clears only the messages; the
// unit names stay until they are set again.
UserState& User() {
  static UserState state;
  return state;
}

// Picks `name` in the list if it is there; true when picked.
bool PickName(HWND dialog, int list, const std::string& name) {
  // False for a missing list as well as for a missing name, so a caller can go on to the next
  // list. Names must match exactly, and the first match is taken.
  HWND l = automation::Control(dialog, list);
  if (!l) return false;
  const std::vector<std::string> entries = automation::Entries(l);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == name) return automation::Pick(l, static_cast<int>(i));
  }
  return false;
}

void Answer(HWND dialog, const std::string& templateName) {
  UserState& u = User();
  if (u.describing) {
    // Text and picture are taken before the cancel, while the dialog is still open.
    u.description = "dialog " + templateName + " \"" + automation::Text(dialog) + "\"\n" +
                    automation::DumpDialog(dialog);
    if (!u.pictureFile.empty()) u.pictureWritten = DrawDialogPicture(dialog, u.pictureFile);
    u.describing = false;
    automation::ClickControl(dialog, IDCANCEL);
    return;
  }
  if (templateName == "VRNX_HW_SELECT_DIALOG") {
    // The unit is attached when modules are placed; one named like a unit
    // in use is picked from that list.
    if (PickName(dialog, kAttachedList, u.unitToSelect) ||
        PickName(dialog, kInUseList, u.unitToSelect)) {
      automation::ClickControl(dialog, IDOK);
      return;
    }
  } else if (templateName == "VRNX_HW_SELECT_NEW_DIALOG") {
    if (u.replacement && PickName(dialog, kAvailableList, *u.replacement)) {
      automation::ClickControl(dialog, IDOK);
      return;
    }
  }
  // Reached by any other dialog, and when the wanted name is in none of the lists.
  automation::ClickControl(dialog, IDCANCEL);
}

int AnswerMessageBox(const automation::MessageBoxRecord& box) {
  UserState& u = User();
  // Without a host window there is no experiment time to ask for, so the message gets 0.
  ShownMessage m{box.caption, box.text, simhost::Window() ? simhost::ExperimentTime() : 0.0};
  u.messages.push_back(m);
  if (u.shown) u.shown(m);
  // Asked to wait for the calibration, the user waits a little before OK;
  // the time passes while the box is open.
  if (box.text.find("Unable to stop acquisition during calibration") != std::string::npos) {
    simhost::PassTime(100.0);
  }
  return IDOK;
}

}  // namespace

void StartUser(std::function<void(const ShownMessage&)> shown) {
  UserState& u = User();
  u.shown = std::move(shown);
  u.messages.clear();
  automation::SetDefaultDialogHandler(Answer);
  automation::SetMessageBoxHandler(AnswerMessageBox);
}

void StopUser() {
  automation::SetDefaultDialogHandler({});
  automation::SetMessageBoxHandler({});
}

void SetUnitToSelect(const std::string& name) { User().unitToSelect = name; }
void SetReplacementUnit(const std::optional<std::string>& name) { User().replacement = name; }
const std::vector<ShownMessage>& MessagesShown() { return User().messages; }

std::string DescribeDialog(const std::function<void()>& open, const std::string& pictureFile,
                           bool* pictureWritten) {
  UserState& u = User();
  u.describing = true;
  u.description.clear();
  u.pictureFile = pictureFile;
  u.pictureWritten = false;
  // The dialog has to come up and be answered within this call, as the description is read right
  // after it.
  open();
  // If no dialog opened, the flag is still set and would make a later, unrelated dialog be
  // described and cancelled.
  u.describing = false;
  u.pictureFile.clear();
  if (pictureWritten) *pictureWritten = u.pictureWritten;
  return u.description.empty() ? "no dialog opened\n" : u.description;
}

}  // namespace vrnxsim
