// Error reporting and traces. `Collapse` is the one way a message reaches the user: it shows an
// alert and returns, and the caller goes on with a safe value. Traces are written only while the
// trace flag (the DEBUG setting of an instance) is on.
#pragma once

#include <cstdint>
#include <string>

extern int16_t IsPlugTrace;
extern uint8_t FichierTropRecent;

// Shows the formatted message in alert 300 and returns the item chosen. From any thread other
// than the main one the message is queued and shown by the main thread's next report or by
// `FlushCollapseQueue` (an alert is never shown from the audio task).
short Collapse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushCollapseQueue();

void BigBadError(const char* source, int code);
void Avertissement(long unused1, long unused2, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void PlugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Code 261 marks the document as written by a newer version (the loader shows its own message);
// every code is written to the trace.
void AvertissementVrac(int code);
// A fatal error in words of its own (a resource the program cannot do without is missing) is
// shown as an alert.
void ErreurGrave(const char* message);
// A fatal error by code comes with a failure that its caller returns and that is reported higher
// up (memory refused is alerted by the memory layer, a document that does not load by the
// loader): a second alert would repeat it, so the code's words go to the trace and are kept as
// the cause that report names (DerniereErreurGrave).
void ErreurGraveVrac(int code);
// The words of the last fatal code since OublieErreurGrave, empty when none came. Any thread.
std::string DerniereErreurGrave();
void OublieErreurGrave();
// Information notices (404: little room left on the disk) go to the trace.
void InformationDebrayableVrac(int code);
