// The tutorial tool's work: a text description read into the frames of a tutorial, and the
// tutorial written. The description, one command a line ("#" starts a comment; files are named
// relative to the description's folder):
//   size W H                     the pictures' size (required, first)
//   creator TEXT                 shown on the welcome screen
//   language N                   1 French, 2 Spanish, else English
//   packed on|off                frame blocks packed (LZH when it makes them smaller)
//   frame MILLISECONDS           starts a frame; the lines below describe it
//   background FILE.png          its picture (cut to the size at the top-left; white beyond)
//   store plain|previous|reference N    a full picture, or the difference from the previous frame
//                                or from frame N (an earlier one)
//   rle on|off                   the pixels run-length packed (on by default)
//   cursor L T R B  L T R B      the cursor's rectangles at the frame's start and end
//   click N                      the click sound when the frame appears (0 none)
//   bubble L T R B  TX TY  BX BY  FONT SIZE FACE  TEXT
//                                a text bubble: its rectangle, tail tip, tail base, font (a
//                                number or a name without blanks), size, face, and its text ("\n"
//                                breaks a line)
//   magnifier L T R B  X Y       a lens over the rectangle, placed at (X, Y)
//   picture L T R B FILE         a picture object showing FILE's bytes
//   music FILE                   a native score file played with the frame
#pragma once

#include "host/tutorial/tutorial_writer.h"

#include <string>

bool ZvtReadDescription(const std::string& path, ZvtProjectSource* source, std::string* error);
// Reads the description and writes the tutorial to `out`, which appears only once complete.
bool ZvtMakeTutorial(const std::string& description, const std::string& out, std::string* error);
// The 0RRRRRGGGGGBBBBB pixels of a PNG (or other image) file cut or padded with white to
// width x height.
bool ZvtReadPicture(const std::string& path, int16_t width, int16_t height, std::vector<uint16_t>* pixels,
                    std::string* error);
