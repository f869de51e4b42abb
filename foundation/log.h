// Application log: the single path of every diagnostic line.
#pragma once

#include <QString>

#include "foundation/types.h"

I32 Log_Write(const char* text, MSG_FLAGS flags);
I32 Log_Callback(const char* text, MSG_FLAGS flags);

I32 Log_InfoToFile(QString text);
I32 Log_Info(QString text);
I32 Log_Warning(QString text);
I32 Log_Error(QString text);
