// The variables' face: the loads and stores of numeric, string and structure variables and
// parameters that both of the executor's paths run (places, cells, the checks of area and room).
//
// Operands come from a loaded program: everything that indexes memory is checked here before use.
#pragma once

#include "executor_parts.h"

namespace exec {

// A load or store op of a variable, a parameter or a constant (loadr*, loads*, loadst*, storr*,
// stors*, loadrc, loadsc) by the general path, pc after the op word; false for any other op.
bool variable_op(Run &run, unsigned op, Code *&pc);

}  // namespace exec
