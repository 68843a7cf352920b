// wavproc-pitch input.wav: the offline program with the pitch-period origin
// rule, its lag range taken from the input's sample rate.
#include "offline/offline_run.h"

int main(int argc, char** argv) {
  return zp::run_offline(argc, argv, zp::OriginRule::Kind::pitch);
}
