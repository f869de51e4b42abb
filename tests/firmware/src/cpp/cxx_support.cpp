// The little C++ run-time support a program without the standard library needs.
#include "firmware.h"

extern "C" void __cxa_pure_virtual()
{
    end_loop();
}
