// wavproc-lag1 input.wav: the offline program with the adjacent-lag origin rule.
#include "offline/offline_run.h"

int main(int argc, char** argv) {
  zp::TransformWorkspace workspace;  // the one workspace of the process (~55 KB)
  return zp::run_offline(argc, argv, workspace, zp::OriginRule::Kind::adjacent);
}
