// The processor's interrupt flag as pc.h reports it.
#include "platform/pc.h"

#include "platform/machine/machine.h"

// True while interrupts are on.
bool interrupts_enabled() { return machine::current().interrupt_flag(); }
