/*
 * Passes the command line to runTool() and returns its exit status.
 */
#include "QV3Cat.h"

int main(int argc, char** argv) { return qv3cat::runTool(argc, argv); }
