#include "driver.h"

int main(int argc, char** argv) { return droidtail::run(argc, argv); }
