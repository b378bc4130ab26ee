// CLX command emitters: turn the job's DEVMODE into the printer's set-up
// commands, frame every label, and place the user's stored commands. All
// output leaves through an output sink (output.h), one command per write:
// each emitter takes the job's sink first (the filter's is FilterOutput()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "devmode.h"
#include "output.h"

// Sends the stored bytes of one user command, chosen by its dmFields bit
// (DM_CMDSTARTJOB, DM_CMDSTARTLABEL, DM_CMDENDLABEL or DM_CMDENDJOB), raw and
// in one write, when the bit is set and the length is not 0. A length above
// the buffer size is clamped to it.
void CLX_SendUserCommand(OutputSink& out, const DEVMODE* dm, FieldBits which);

// Start-of-job user command, then SIZE, GAP/BLINE, SPEED, DENSITY, RIBBON,
// DIRECTION, REFERENCE, OFFSET, SHIFT and the four post-print settings.
void CLX_SendJobStart(OutputSink& out, const DEVMODE* dm);

// "CLS", then the start-of-label user command.
void CLX_SendPageStart(OutputSink& out, const DEVMODE* dm);

// One label's body: the BITMAP header for `rows` rows of `widthDots` dots,
// all `len` bitmap bytes in a single write, then the line end.
void CLX_SendBitmap(OutputSink& out, const DEVMODE* dm, uint32_t widthDots, uint32_t rows,
                    const unsigned char* bytes, size_t len);

// The same with the bitmap bytes taken from file `fd` at `offset`, sent from
// the file straight to the printer.
void CLX_SendBitmapFromFile(OutputSink& out, const DEVMODE* dm, uint32_t widthDots, uint32_t rows,
                            int fd, int64_t offset, uint64_t len);

// REVERSE for a negative image, PRINT, then the end-of-label user command.
void CLX_SendPageEnd(OutputSink& out, const DEVMODE* dm);

// The end-of-job user command.
void CLX_SendJobEnd(OutputSink& out, const DEVMODE* dm);
