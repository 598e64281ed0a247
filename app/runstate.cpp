/*
 * Hands every caller the same mutable RunState.
 */
#include "runstate.h"

RunState &runState()
{
    // Built on the first call, destroyed at normal program exit.
    static RunState state;
    return state;
}
