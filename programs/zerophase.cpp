// zerophase [options] INPUT...: speech noise reduction for sound files of
// any format libsndfile reads (see zerophase --help and zerophase(1)).
#include "cli/cli_main.h"

int main(int argc, char** argv) { return zp::cli::run_cli(argc, argv); }
