// wavproc-lag1 input.wav: the offline program with the adjacent-lag origin rule.
#include "offline/offline_run.h"

int main(int argc, char** argv) {
  return zp::run_offline(argc, argv, zp::OriginRule::Kind::adjacent);
}
