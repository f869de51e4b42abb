// The moment the program was built, "YYYY-MM-DDTHH:MM:SS" in local time: written at build time whenever a
// library of the program changed, so that it follows the program rather than the file system's dates.
#pragma once

const char* App_GetBuildStamp();
