// A plain output device for zv-play while the sampler does not exist: each note sounds a sine
// at its pitch (A = 440 Hz), its level from its velocity, with a short attack and release.
#pragma once

// Registers the device as the sampled device and its voices as the mixer's source.
void InstalleOrganeTon();
// Notes started since the registration.
long NotesJoueesTon();
