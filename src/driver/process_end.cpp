/*
 * Ends the process through std::exit, which does not unwind local objects.
 */
#include "driver/process_end.h"

#include <cstdlib>

namespace vornel {

void endProcess(int status) { std::exit(status); }

}  // namespace vornel
