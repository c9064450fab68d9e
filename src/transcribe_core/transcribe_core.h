#pragma once

// The speech core: audio buffers and conversion, the acoustic front end, the ONNX Runtime layer
// and the speech engines behind their interfaces. Modules above include this one header.
//
// Usage:
//
//   // Once per process, during set-up, before any model is loaded:
//   if (auto ok = onnx::init_onnx_runtime(app_dir); !ok) { /* ok.error().message */ }
//
//   // Engines come from the factories; model runs go to the runtime's blocking pool:
//   transcribe::DefaultVadEngineFactory vads(onnx::blocking_executor(runtime));
//   auto vad = vads.create({dir / "config.yaml", dir / "am.mvn", dir / "model_quant.onnx"}).get();
//   if (!vad) { /* vad.error().message */ }
//
//   // Audio goes in the engine's own format:
//   auto audio = transcribe::convert_audio_to_spec(buffer, (*vad)->expected_audio_spec());
//   auto ranges = (*vad)->detect(**audio);
//
//   // Recognisers are picked by kind from the model's files:
//   transcribe::DefaultAsrEngineFactory asr(onnx::blocking_executor(runtime));
//   auto engine = asr.create(transcribe::AsrEngineKind::SenseVoice, resources, /*cpu_only=*/false).get();
//
//   // One speech range becomes timed, punctuated segments (waits for the engines):
//   transcribe::RecognitionEngines engines{*engine, punctuation_or_passthrough};
//   auto segments = transcribe::recognize_segments(std::nullopt, std::move(range_audio), engines, range,
//                                                  /*turns=*/{}, options, index);
//   // Speakers, when diarisation is on: turns with 0-based speakers over the speech ranges;
//   // the store takes transcribe::stored_speaker_number(turn.speaker), 1 to 15:
//   transcribe::DefaultSpeakerDiarizationEngineFactory speakers(onnx::blocking_executor(runtime));
//   auto diarizer = speakers.create(campplus_dir / "campplus_cn.onnx").get();
//   auto turns = (*diarizer)->diarize_with_progress(**audio, *ranges, progress).get();
//
// Every operation that can fail returns std::expected with a SpeechError (its message is the
// display text). Loaded engines are immutable and may be shared between threads.

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/audio/speech_range.h"
#include "transcribe_core/audio/streaming_resampler.h"
#include "transcribe_core/engines/asr_engine.h"
#include "transcribe_core/engines/ct_transformer/ct_transformer_model.h"
#include "transcribe_core/engines/engine_audio.h"
#include "transcribe_core/engines/engine_factory.h"
#include "transcribe_core/engines/model_resolver.h"
#include "transcribe_core/engines/progress.h"
#include "transcribe_core/engines/punctuation_engine.h"
#include "transcribe_core/engines/speaker_diarization.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/recognition/segment_driver.h"
#include "transcribe_core/recognition/speaker_ranges.h"
#include "transcribe_core/recognition/timeline_lines.h"
#include "transcribe_core/resources/model_resources.h"
#include "transcribe_core/speaker_diarization/diarization_types.h"
#include "transcribe_core/speech_error.h"
#include "transcribe_core/vad_engine/vad_engine.h"
