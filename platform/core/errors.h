// Error reporting and traces. `Collapse` is the one way a message reaches the user: it shows an
// alert and returns, and the caller goes on with a safe value. Traces are written only while the
// trace flag (the DEBUG setting of an instance) is on.
#pragma once

#include <cstdint>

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
void AvertissementVrac(int code);
void ErreurGrave(const char* message);
void ErreurGraveVrac(int code);
void InformationDebrayableVrac(int code);
