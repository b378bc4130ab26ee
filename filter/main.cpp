/*
 * Hands the command line to RunFilter and exits with the status it returns.
 */
#include "filterjob.h"

int main(int argc, char** argv)
{
    return RunFilter(argc, argv);
}
