/*
 * Passes the command line to the driver and returns its result as the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return droidtail::to_int(droidtail::run(argc, argv)); }
