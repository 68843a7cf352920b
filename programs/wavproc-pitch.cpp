// wavproc-pitch input.wav: the offline program with the pitch-period origin
// rule, its lag range taken from the input's sample rate.
#include "offline/offline_run.h"

int main(int argc, char** argv) {
  zp::TransformWorkspace workspace;  // the one workspace of the process (~55 KB)
  return zp::run_offline(argc, argv, workspace, zp::OriginRule::Kind::pitch);
}
