/*
 * Hands the process arguments to orvanta::run and returns its exit code.
 */
#include "lib.hpp"

int main(int argc, char** argv) { return orvanta::run(argc, argv); }
