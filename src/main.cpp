/*
 * Passes the command line and make_screen_view to run, whose status becomes the exit code.
 */
#include "driver.h"
#include "screen/screen_view.h"

int main(int argc, char** argv) { return droidtail::to_int(droidtail::run(argc, argv, droidtail::make_screen_view)); }
