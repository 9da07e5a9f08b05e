#pragma once
// The speaker tone where no wave output file is played: a sine tone
// generated in memory and played through the default audio output. Without
// an audio device it stays silent.
namespace driverui {

void PlayTone(int hz, int ms);

}  // namespace driverui
