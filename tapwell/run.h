#pragma once

// The whole run of tapwell: logging from the environment, then the one
// request that the arguments ask for. Returns the exit status: 0, or -1 when
// a capture failed or could not start.
int run(int argc, char** argv);
