// Starting a program for a benchmark and timing it to a line of its output.
#pragma once

#include "cupsd_harness.h"

#include <functional>
#include <string>
#include <vector>

// Starts `argv` (looked up along PATH) with its standard output on a pipe and
// reads it until a line starting with `until` has come (or the end); returns
// the milliseconds to that line (-1 without it) and, in *output, everything
// read. The program is then stopped with SIGTERM and waited for; with an
// empty `until` it is read to its end and left to stop on its own (a session
// bus it started goes with it). `onRead` (when given) sees each piece read
// with the milliseconds since the start.
double TimeToLine(const std::vector<std::string>& argv, const std::string& until,
                  std::string* output,
                  const std::function<void(double ms, const std::string& piece)>& onRead = {});

// Points this process, and every program it starts, at the private
// scheduler, with a home of their own and an English UTF-8 locale.
void UseSchedulerForWindow(const clx_test::PrivateCupsd& cupsd);

// The median, the lowest and the highest of a benchmark's runs.
struct Figures {
    double median, min, max;
};
Figures Summary(std::vector<double> values);
