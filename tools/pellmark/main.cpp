/*
 * Hands the arguments to RunPellmark and exits with its status.
 */
#include "cli.h"

int main(int argc, char* argv[])
{
    return pm::cli::RunPellmark(argc, argv);
}
