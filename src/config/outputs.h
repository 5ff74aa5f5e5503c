// What may be an output of a call: outputs looked at before anything is
// written, so that what a call will refuse anyway, or must never write
// over, is found before the counter moves.
#pragma once

#include <vector>

#include "text/text.h"

namespace salutron {

// Refuses an output before anything is written: 55 when it names, or
// reaches, one of `inputs` (a template, whose art it would destroy); and
// what opening it would refuse anyway: 70 for a link the run may not
// follow, 75 for a directory, FIFO or socket, and whatever opening a file
// there for writing refuses (a read-only file, a lease on it). A name not
// there yet, or one that cannot be looked at, passes: its own opening tells.
void refuseOutput(const Text& output, const std::vector<Text>& inputs, Where where = Where::current());

// Refuses, before the count, a template that those who may write the
// configuration besides the running user could not read themselves (75),
// or that a link refuses (70): line 3 is theirs to write, and reads only
// what they could read. A template missing or refused otherwise is left to
// its own opening.
void refuseSteeredTemplates(const std::vector<Text>& templates, Where where = Where::current());

}  // namespace salutron
