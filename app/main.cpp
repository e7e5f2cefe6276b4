/*
 * Hands the command line to quillbrookMain and returns its exit status.
 */
#include "app/quillbrookmain.h"

int main(int argc, char** argv) { return qb::quillbrookMain(argc, argv); }
