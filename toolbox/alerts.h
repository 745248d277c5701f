// Alerts and the debugger output: the stand-in for the Dialog Manager's alerts and `DebugStr`.
// An alert is never modal here. It is echoed to standard error unless that is switched off, recorded
// only while a test has asked for it, and answered by a handler that the headless browser installs;
// without a handler the answer is item 1, the default button.
#pragma once

#include "toolbox/mac_types.h"

#include <string>
#include <vector>

// The four texts that replace "^0" .. "^3" in the next alert. Null leaves a text empty.
void ParamText(ConstStringPtr p0, ConstStringPtr p1, ConstStringPtr p2, ConstStringPtr p3);

// Shows alert `alertID` with the texts of the last `ParamText`; returns the item chosen.
short Alert(short alertID, void* filterProc);

// Writes a length-prefixed message to the debugger output (standard error here).
void DebugStr(ConstStringPtr message);

// One alert as it was shown.
struct AlertRecord {
    short alertID;
    std::string params[4];
};

// The handler that answers alerts (the headless browser's, or a test's). Returns the item.
typedef short (*AlertAnswerProc)(const AlertRecord& alert);
void ToolboxSetAlertHandler(AlertAnswerProc handler);
void ToolboxSetAlertEcho(bool echo);  // echo alerts to standard error (on by default)

// Recording is off by default: a plug-in lives as long as the browser and a fuzz target runs
// millions of inputs, so nothing may pile up there. While it is on, the record keeps the newest
// `kToolboxRecordLimit` alerts and as many debugger lines, dropping the oldest.
constexpr size_t kToolboxRecordLimit = 1024;
void ToolboxSetRecording(bool on);

std::vector<AlertRecord> ToolboxRecordedAlerts();
void ToolboxClearRecordedAlerts();

// Debugger output, kept for reading back (while recording) as well as written to standard error.
std::vector<std::string> ToolboxRecordedDebugOutput();
void ToolboxClearRecordedDebugOutput();
void ToolboxSetDebugEcho(bool echo);
