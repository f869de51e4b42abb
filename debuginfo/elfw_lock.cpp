/*
 * Defines the symbol store's shared lock.
 */
#include "debuginfo/elfw.h"

// constinit turns any need for run-time initialisation into a compile error.
constinit QRecursiveMutex ELFW_Lock;
