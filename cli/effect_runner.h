// Running one effect through the host, as an application does: the class instantiated by
// name, its properties set by name, its operations called by their declaration strings,
// asynchronous completions awaited on the host's event loop, and the status read after every
// call through the Status property that MPImageFilterRaw declares.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/effect_commands.h"
#include "cli/image.h"
#include "cli/session.h"

namespace rawcli {

class EffectInstance {
 public:
  // An instance of the command's class with the settings applied (parameters, tables, mask).
  // nullptr with `error` set and `exitCode` 1 (the class is missing, the host refused) or 2
  // (a parameter the class does not know, such as an unknown enumeration entry).
  static std::unique_ptr<EffectInstance> Create(Session& session, const EffectCommand& command,
                                                const EffectSettings& settings, std::string* error,
                                                int* exitCode);
  ~EffectInstance();
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  // Calls the effect `settings.repeat` times on `input` loaded into the chosen layout (an
  // in-place source is restored between calls). `output` gets the result of one call in the
  // input's own channels and depth; `callMs` the duration of each call alone. Taken by value
  // so that a caller done with the input can move it in: each copy is freed as soon as the
  // next one exists, so no more than two are alive at once.
  bool Run(Image input, Image* output, std::vector<double>* callMs, std::string* error);

  // Whether the command's result rows depend only on the source rows within `*halo` rows of
  // them (1 for rank order, 0 for the per-pixel effects), so that an image can be run strip
  // by strip; false for the effects that scan the whole image first (equalize, stretch).
  bool RunsOnStrips(int32_t* halo) const;
  // Runs the effect once on `strip`, rows `top` and below of an image `imageHeight` rows high,
  // as Run does on a whole image: the mask's rows and the keeps' circles are taken at the
  // strip's place in the image. `output` gets all of the strip's rows (a caller with a halo
  // keeps only its own).
  bool RunStrip(Image strip, int32_t top, Image* output, std::vector<double>* callMs,
                std::string* error);

  // After a run: the parameters that the effect changed while clamping them, in words.
  std::vector<std::string> ClampNotes();
  // A warning when the mask's size differs from the image's, else empty.
  std::string MaskSizeWarning(const Image& input) const {
    return MaskSizeWarning(input.width(), input.height());
  }
  std::string MaskSizeWarning(int32_t width, int32_t height) const;

 private:
  EffectInstance(Session& session, const EffectCommand& command, const EffectSettings& settings);
  // The effect (and the --mask-from-keep mask maker) made and given the settings; false with
  // `error` set and `exitCode` 2 for an enumeration entry the class lacks.
  bool MakeObjects(rawfx::REALclassRef cls, std::string* error, int* exitCode);
  // The status word is read-only and keeps the last code written, so an object that a failed
  // run (an earlier file of a batch) left with a code is replaced by a fresh one with the same
  // settings before the next run: the code read after a call is then that call's own.
  bool Renew(std::string* error);
  // The settings handed to the new effect: false for an enumeration entry the class lacks.
  bool SetProperties(rawfx::REALclassRef cls, std::string* error);
  void MakeTables();  // map: the three host arrays
  void SetColors();   // replace-color: SetColors and SetTolerance
  bool SetMask(std::string* error);
  // The mask's rows under the strip being run (all of them for a whole-image run).
  Image MaskRows() const;
  // Makes the objects fit the rows about to run (`rows` -1: the whole image): new objects
  // when the keeps' circles must move, else the mask's rows; nothing when they already fit.
  bool Place(int32_t top, int32_t rows, std::string* error);
  bool RunPlaced(Image input, Image* output, std::vector<double>* callMs, std::string* error);
  // Whether some kept colour (of the effect or of the mask maker) has a circle, whose centre
  // a strip sees moved up by its top row.
  bool KeepsCircles() const;
  bool Apply(rawfx::REALobject source, rawfx::REALobject* result, std::string* error);
  bool ApplyAsync(rawfx::REALobject source, rawfx::REALobject* result, std::string* error);
  // --mask-from-keep: the background mask of `source` becomes the effect's Mask.
  bool UseBackgroundMask(rawfx::REALobject source, std::string* error);
  // A status code in words, with what the command knows about its causes.
  std::string StatusText(int32_t status) const;

  Session& session_;
  const EffectCommand& command_;
  const EffectSettings& settings_;
  rawfx::REALobject effect_ = nullptr;
  rawfx::REALobject red_ = nullptr, green_ = nullptr, blue_ = nullptr;  // map: host arrays
  rawfx::REALobject maskMaker_ = nullptr;  // --mask-from-keep: a SelectiveColorEffectRaw
  int32_t maskWidth_ = 0, maskHeight_ = 0;
  int32_t method_ = 0;      // replace-color: the ColorDifferenceMethod in use
  int32_t sourceBits_ = 8;  // bits per channel of the bitmap handed to the effect
  // The strip being run: its top row in the image and its height; -1 for a whole image.
  int32_t stripTop_ = 0, stripRows_ = -1;
  int32_t objectsTop_ = 0;               // the strip top that the objects' keeps were added for
  int32_t maskTop_ = 0, maskRows_ = -1;  // the rows of the mask that the Mask now holds
};

// Median of call times in milliseconds (the mean of the middle two for an even count).
double MedianMs(std::vector<double> times);

}  // namespace rawcli
