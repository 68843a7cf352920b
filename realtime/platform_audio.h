// The sound backend the live programs use on this platform: winmm on
// Windows, ALSA elsewhere. Both implement WaveAudio; only the programs pick.
#pragma once

#ifdef _WIN32
#include "realtime/winmm_audio.h"
namespace zp {
using PlatformAudio = WinmmAudio;
}
#else
#include "realtime/alsa_audio.h"
namespace zp {
using PlatformAudio = AlsaAudio;
}
#endif
