/*
 * Plays a sine tone synchronously. It builds 16-bit mono PCM at 44.1 kHz in memory, feeds it to a
 * QAudioSink from a QBuffer, and pumps events until playback stops or a time limit passes. A
 * non-positive frequency or length, a missing output device or an unsupported format each return
 * at once, with no sound.
 */
#include "driver/ui/ToneGenerator.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>
#include <cmath>
#include <numbers>

namespace driverui {

void PlayTone(int hz, int ms) {
  if (hz <= 0 || ms <= 0) return;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  QAudioFormat format;
  format.setSampleRate(44100);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return;

  // For example, 200 ms gives 44100 * 200 / 1000 = 8820 samples, which is 17640 bytes.
  const int samples = format.sampleRate() * ms / 1000;
  QByteArray pcm(samples * 2, Qt::Uninitialized);
  auto* out = reinterpret_cast<qint16*>(pcm.data());
  // An amplitude of 8000 keeps every sample well inside the int16 range.
  for (int i = 0; i < samples; ++i)
    out[i] = static_cast<qint16>(8000 * std::sin(2 * std::numbers::pi * hz * i / format.sampleRate()));

  QBuffer buffer(&pcm);
  buffer.open(QIODevice::ReadOnly);
  QAudioSink sink(device, format);
  sink.start(&buffer);
  // The tone is short and the design plays it synchronously.
  QElapsedTimer timer;
  timer.start();
  // The wait ends when the sink leaves ActiveState, for example going idle once the buffer runs
  // out, or 500 ms after the tone's length at the latest.
  while (sink.state() == QAudio::ActiveState && timer.elapsed() < ms + 500) {
    // Events are processed so that the sink can pull its data and the UI keeps responding while
    // the tone plays.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  sink.stop();
}

}  // namespace driverui
