# Writes the build moment of the program (local time, ISO 8601) as a C string for the About box:
#   cmake -DOUT=<file.cpp> -P build_stamp.cmake
string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%S")
file(WRITE ${OUT} "// Made by build_stamp.cmake when the program is built.\n#include \"app/build_stamp.h\"\n\nconst char* App_GetBuildStamp() { return \"${stamp}\"; }\n")
