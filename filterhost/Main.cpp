/*
 * Forwards the command line to filterhost::Main, whose result becomes the exit status.
 */
#include "filterhost/App.h"

int main(int argc, char** argv) { return filterhost::Main(argc, argv); }
