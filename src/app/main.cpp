/*
 * Hands the command line to `tessellarium::run`; falling off main returns 0.
 */
#include "lib/startup.h"

int main(int argc, char** argv) {
    tessellarium::run(argc, argv);
}
