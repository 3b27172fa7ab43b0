#include "cli/effect_runner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "cli/layouts.h"
#include "cli/options.h"
#include "cli/status_words.h"
#include "companion/companion.h"

namespace rawcli {
namespace {

using rawfx::REALobject;

// A completion that has not arrived by then is taken as lost; the largest image takes a
// small fraction of this even on one thread under the sanitizers.
constexpr auto kCompletionTimeout = std::chrono::minutes(10);

// The completion target is a small MemoryBlock holding the address of the waiting call's
// state. After a timeout the address is cleared, so a completion arriving late (during the
// final drain of the queue) finds nothing to write to.
struct AsyncWait {
  // False for an in-place run, where the changed pixels are in the source bitmap and no result is
  // expected.
  bool keepResult = false;
  bool done = false;
  REALobject result = nullptr;  // one reference of ours when kept
  // Meaningful only once `done` is true, because OnCompletion writes both together.
  int32_t outcome = -1;
};

// Runs inside the RunUntil loop of ApplyAsync. The address is copied out with memcpy, mirroring
// how ApplyAsync stored it, so the block's alignment does not matter.
void OnCompletion(REALobject target, REALobject /*effect*/, REALobject result, int32_t outcome) {
  rawhost::Host& host = rawhost::Host::Current();
  AsyncWait* wait = nullptr;
  std::memcpy(&wait, host.MemoryBlockData(target), sizeof wait);
  if (wait == nullptr) return;
  if (wait->keepResult && result != nullptr) {
    host.Lock(result);  // the result is only lent for the call
    wait->result = result;
  }
  wait->outcome = outcome;
  // This is the condition that ends the wait in ApplyAsync.
  wait->done = true;
}
// ApplyAsync passes the function as a plain void pointer, which hides its signature from the
// compiler. This check makes a mismatch with the host's callback type fail the build instead of
// the call.
static_assert(std::is_same_v<decltype(&OnCompletion), rawfx::CompletionMethod>);

// Called only for outcomes other than kCompleted, so that value has no case of its own.
const char* OutcomeWords(int32_t outcome) {
  switch (outcome) {
    case rawfx::kCancelled:
      return "the asynchronous run was cancelled";
    case rawfx::kFailed:
      return "the asynchronous run failed (the result bitmap could not be made)";
  }
  return "the asynchronous run ended with an unknown outcome";
}

// The size test comes first because this form of std::equal would read past the end of a shorter
// `b`. The casts are needed since toupper is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Finds "NAME = value" in the class's enumeration, case-insensitively, as the language would
// compile an entry name. The entries seen go to `names` for the error message.
std::optional<int32_t> EnumerationValue(rawhost::Host& host, rawfx::REALclassRef cls,
                                        std::string_view enumeration, std::string_view name,
                                        std::string* names) {
  // Starts at the class itself and climbs, so an entry declared by the class wins over an
  // inherited one of the same name. A class without a declaration is passed over, not taken as the
  // end of the chain.
  for (; cls != nullptr; cls = host.SuperclassOf(cls)) {
    const rawfx::ClassDeclaration* d = host.DeclarationOf(cls);
    if (d == nullptr) continue;
    for (rawfx::Word e = 0; e < d->enumCount; ++e) {
      const rawfx::EnumDeclaration& en = d->enums[e];
      // The enumeration's own name has to match exactly, including case; only the entry name is
      // compared loosely.
      if (en.name == nullptr || enumeration != en.name) continue;
      for (rawfx::Word i = 0; i < en.entryCount; ++i) {
        const std::string_view entry = en.entries[i] != nullptr ? en.entries[i] : "";
        const size_t eq = entry.find('=');
        // An entry without an equals sign has no value to return, so it is neither matched nor
        // listed in `names`.
        if (eq == std::string_view::npos) continue;
        // For "Fast = 2" the key becomes "Fast" and the number "2" once the spaces around the sign
        // are trimmed.
        std::string_view key = entry.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        std::string_view number = entry.substr(eq + 1);
        while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
        *names += (names->empty() ? "" : ", ") + std::string(key);
        // An entry whose value does not parse has already been added to `names` but can never be
        // the match.
        const auto value = ParseInteger(number, INT32_MIN, INT32_MAX);
        if (value && SameName(key, name)) return static_cast<int32_t>(*value);
      }
    }
  }
  return std::nullopt;
}

// A colour object made as an application makes one, through the constructor of its depth.
REALobject NewColor(rawhost::Host& host, const ColorValue& c) {
  // The caller owns the returned reference and has to unlock it; callers here wrap it in Held.
  REALobject color = host.New(decl::kColorClass);
  try {
    if (c.wide) {
      host.Call<void, uint16_t, uint16_t, uint16_t, uint16_t>(
          color, decl::kColorConstructor16, c.red16, c.green16, c.blue16, c.alpha16);
    } else {
      host.Call<void, uint8_t, uint8_t, uint8_t, uint8_t>(color, decl::kColorConstructor8, c.red8,
                                                          c.green8, c.blue8, c.alpha8);
    }
  } catch (...) {
    // The object exists before its constructor is called, so a throwing constructor would
    // otherwise leave it with a reference nobody drops.
    host.Unlock(color);
    throw;
  }
  return color;
}

// Our reference on a host object, dropped on every way out.
class Held {
 public:
  // Takes over a reference that the caller already owns. It adds none, so the caller must not
  // unlock the object as well.
  Held(rawhost::Host& host, REALobject object) : host_(host), object_(object) {}
  ~Held() { host_.Unlock(object_); }
  // A copy would unlock the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  REALobject get() const { return object_; }

 private:
  rawhost::Host& host_;
  REALobject object_;
};

// One AddColor per kept colour; the effect takes its own reference on each colour. A circle's
// centre is in image rows: a strip that starts at row `top` sees it `top` rows higher.
void AddKeptColors(rawhost::Host& host, REALobject effect, const std::vector<KeptColor>& keeps,
                   int32_t top) {
  for (const KeptColor& keep : keeps) {
    const Held color(host, NewColor(host, keep.color));
    if (keep.positional) {
      host.Call<void, REALobject, float, int32_t, int32_t, float>(
          effect, decl::kAddColorAt, color.get(), keep.tolerance, keep.x,
          static_cast<int32_t>(int64_t{keep.y} - top), keep.radius);
    } else {
      host.Call<void, REALobject, float>(effect, decl::kAddColor, color.get(), keep.tolerance);
    }
  }
}

// An entry name as the enumeration spells it, when the command line used an alias.
std::string_view EntryName(const ParamInfo& param, std::string_view text) {
  // The first matching alias decides, and text that matches none comes back unchanged for
  // EnumerationValue to judge. The result is a view, so `param` and `text` must outlive it.
  for (const EntryAlias& alias : param.aliases) {
    if (SameName(alias.alias, text)) return alias.entry;
  }
  return text;
}

// The values of a RawBitmapMask through its reader, as a worker sees them: one byte a pixel.
bool MaskToImage(rawhost::Host& host, REALobject mask, int32_t width, int32_t height, Image* out,
                 std::string* error) {
  // The type is checked before MaskReaderOf, which treats the object as a mask.
  if (!host.IsA(mask, "RawBitmapMask")) {
    *error = "GenerateBackgroundMask returned an object that is no RawBitmapMask";
    return false;
  }
  Image& image = *out;
  // The size is the caller's; Run passes that of the input image.
  image = Image(width, height, ColorModel::kGray, 8);
  rawfx::MaskReader* reader = &rawcompanion::MaskReaderOf(host, mask);
  for (int32_t y = 0; y < height; ++y) {
    // The row handle is fetched once per row and reused for every pixel in it.
    const rawfx::MaskRowHandle row = reader->table->MaskRow8(reader, y);
    for (int32_t x = 0; x < width; ++x)
      image.Set(x, y, 0, reader->table->MaskValue8(reader, row, x));
  }
  return true;
}

// The status word as an application reads it: the read-only Status property MPImageFilterRaw
// declares. Nothing outside the class may write it, and nothing needs to: an instance starts
// at 0, a successful call leaves the word as it is (colour replacement writes 0), and a run
// stops at the first code, so every call begins at 0 and a code read after it is its own.
int32_t StatusOf(rawhost::Host& host, REALobject effect) {
  return host.Get<int32_t>(effect, "Status");
}

// %g keeps up to six significant digits and drops trailing zeros, so 0.5 prints as "0.5" and 2 as
// "2". The longest float text is far shorter than the buffer.
std::string FormatNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

// Takes a copy because it sorts. For 4, 1, 3 it returns 3; for 4, 1, 3, 2 it returns (2 + 3) / 2 =
// 2.5. No times at all give 0.
double MedianMs(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// Only references are stored, so the session, command and settings must outlive the instance.
EffectInstance::EffectInstance(Session& session, const EffectCommand& command,
                               const EffectSettings& settings)
    : session_(session), command_(command), settings_(settings) {}

// Also runs when Create gives up halfway, and so returns whatever had been created by then.
// Members that the command had no use for are still null.
EffectInstance::~EffectInstance() {
  rawhost::Host& host = session_.host();
  for (REALobject object : {effect_, red_, green_, blue_, maskMaker_}) host.Unlock(object);
}

std::unique_ptr<EffectInstance> EffectInstance::Create(Session& session,
                                                       const EffectCommand& command,
                                                       const EffectSettings& settings,
                                                       std::string* error, int* exitCode) {
  rawhost::Host& host = session.host();
  const std::string className(command.className);
  *exitCode = 1;
  rawfx::REALclassRef cls = host.FindClass(className);
  if (cls == nullptr) {
    *error = "the plugin did not register " + className + ", so '" + std::string(command.name) +
             "' is not available";
    return nullptr;
  }
  if (!settings.maskFromKeep.empty() && !host.FindClass(kSelectiveColorClass)) {
    *error = "the plugin did not register " + std::string(kSelectiveColorClass) +
             ", whose background mask --mask-from-keep needs";
    return nullptr;
  }
  std::unique_ptr<EffectInstance> instance(new EffectInstance(session, command, settings));
  try {
    if (command.family == EffectFamily::kMap) instance->MakeTables();
    if (!instance->MakeObjects(cls, error, exitCode)) return nullptr;
  } catch (const std::exception& e) {
    *error = std::string("the host refused: ") + e.what();
    return nullptr;
  }
  return instance;
}

bool EffectInstance::MakeObjects(rawfx::REALclassRef cls, std::string* error, int* exitCode) {
  rawhost::Host& host = session_.host();
  effect_ = host.New(std::string(command_.className));
  if (!SetProperties(cls, error)) {
    *exitCode = 2;
    return false;
  }
  if (command_.family == EffectFamily::kReplaceColor) SetColors();
  if (command_.KeepsColors()) AddKeptColors(host, effect_, settings_.keep, stripTop_);
  if (!settings_.maskFromKeep.empty()) {
    maskMaker_ = host.New(kSelectiveColorClass);
    AddKeptColors(host, maskMaker_, settings_.maskFromKeep, stripTop_);
  }
  objectsTop_ = stripTop_;
  return !settings_.mask || SetMask(error);
}

bool EffectInstance::Renew(std::string* error) {
  rawhost::Host& host = session_.host();
  if (StatusOf(host, effect_) == 0 && (maskMaker_ == nullptr || StatusOf(host, maskMaker_) == 0))
    return true;
  host.Unlock(effect_);
  host.Unlock(maskMaker_);
  effect_ = maskMaker_ = nullptr;
  int exitCode = 0;
  return MakeObjects(host.FindClass(std::string(command_.className)), error, &exitCode);
}

// Applies the parameters in order and stops at the first bad one. Those already set stay set,
// which does not matter because Create then discards the instance.
bool EffectInstance::SetProperties(rawfx::REALclassRef cls, std::string* error) {
  rawhost::Host& host = session_.host();
  for (const ParamValue& param : settings_.params) {
    const std::string property(param.info->property);
    if (param.info->kind == ParamKind::kSingle) {
      host.Set<float>(effect_, property, param.single);
      continue;
    }
    if (param.info->kind == ParamKind::kFlag) {
      // A flag's presence in the list is its value; a flag that was not given leaves the property
      // as the class initialised it.
      host.Set<bool>(effect_, property, true);
      continue;
    }
    // A whole number is tried first and passed on without a check against the enumeration's
    // entries. Only other text is looked up by name, after EntryName has replaced an alias.
    std::optional<int64_t> number = ParseInteger(param.text, INT32_MIN, INT32_MAX);
    std::optional<int32_t> value;
    if (number) value = static_cast<int32_t>(*number);
    std::string names;
    if (!value) {
      value = EnumerationValue(host, cls, param.info->enumeration,
                               EntryName(*param.info, param.text), &names);
    }
    // By now `names` holds the entries met on the way up the class chain, which the message offers
    // as choices.
    if (!value) {
      *error = std::string(param.info->option) + ": '" + param.text + "' is not an entry of " +
               std::string(command_.className) + "." + std::string(param.info->enumeration) +
               (names.empty() ? "" : " (" + names + ")") + " nor a whole number";
      return false;
    }
    host.Set<int32_t>(effect_, property, *value);
  }
  return true;
}

// The arrays are built once and reused by every map call in Apply; the destructor drops them.
void EffectInstance::MakeTables() {
  rawhost::Host& host = session_.host();
  auto array = [&](const MapTable& t) {
    return host.NewUInt8Array(std::vector<uint8_t>(t.begin(), t.end()));
  };
  red_ = array(settings_.red);
  green_ = array(settings_.green);
  blue_ = array(settings_.blue);
}

// Both colour references are given up on return, so the effect must hold its own.
void EffectInstance::SetColors() {
  rawhost::Host& host = session_.host();
  const Held source(host, NewColor(host, settings_.sourceColor));
  const Held fill(host, NewColor(host, settings_.fillColor));
  host.Call<void, REALobject, REALobject, bool>(effect_, decl::kSetColors, source.get(), fill.get(),
                                                settings_.replaceAlpha);
  host.Call<void, double, bool>(effect_, decl::kSetTolerance, settings_.tolerance.value,
                                settings_.tolerance.percent);
  // Read back after SetProperties has run, so it reflects a method chosen there. StatusText passes
  // it on to explain a status.
  method_ = host.Get<int32_t>(effect_, "ColorDifferenceMethod");
}

Image EffectInstance::MaskRows() const {
  const Image& mask = *settings_.mask;
  const int32_t first = std::min(stripTop_, mask.height());
  const int32_t end = std::min(stripTop_ + stripRows_, mask.height());
  Image rows(mask.width(), end - first, mask.model(), mask.depth(), Image::kUninitialized);
  if (!rows.empty()) std::memcpy(rows.Row(0), mask.Row(first), rows.bytes().size());
  return rows;
}

bool EffectInstance::SetMask(std::string* error) {
  rawhost::Host& host = session_.host();
  const Image& mask = *settings_.mask;
  REALobject bitmap = nullptr;
  if (stripRows_ < 0) {
    bitmap = ImageToBitmap(host, mask, NativeFormat(mask.model(), mask.depth()), error);
  } else if (const Image rows = MaskRows(); !rows.empty()) {
    bitmap = ImageToBitmap(host, rows, NativeFormat(mask.model(), mask.depth()), error);
  } else {
    // A strip below the mask's last row: a mask over no bitmap reads 0 everywhere, the full
    // effect, exactly what the whole image's mask reads there (its pixels outside read 0).
    bitmap = nullptr;
    error->clear();
  }
  if (bitmap == nullptr && !error->empty()) {
    *error = "the mask: " + *error;
    return false;
  }
  REALobject maskObject = rawcompanion::NewMask(host, bitmap, settings_.maskInverted,
                                                static_cast<uint8_t>(settings_.maskChannel));
  if (bitmap != nullptr) host.Unlock(bitmap);  // the mask holds its own reference on it
  if (maskObject == nullptr) {
    *error = "the companion refused to make a mask of '" + settings_.maskPath + "'";
    return false;
  }
  // With --mask-from-keep the file's mask is merged into the generated one, which the
  // effect then gets.
  REALobject holder = maskMaker_ ? maskMaker_ : effect_;
  host.Set<REALobject>(holder, "Mask", maskObject);
  host.Unlock(maskObject);  // the holder keeps its own reference now
  maskWidth_ = mask.width();
  maskHeight_ = mask.height();
  maskTop_ = stripTop_;
  maskRows_ = stripRows_;
  return true;
}

bool EffectInstance::KeepsCircles() const {
  auto circles = [](const std::vector<KeptColor>& keeps) {
    return std::any_of(keeps.begin(), keeps.end(), [](const KeptColor& k) { return k.positional; });
  };
  return (command_.KeepsColors() && circles(settings_.keep)) || circles(settings_.maskFromKeep);
}

bool EffectInstance::RunsOnStrips(int32_t* halo) const {
  // The class's reach: equalisation and stretching build their tables from the whole image's
  // histogram, rank order reads one row above and below, the others each row alone.
  *halo = 0;
  if (command_.catalog == nullptr || command_.catalog->rowReach < 0) return false;
  *halo = command_.catalog->rowReach;
  return true;
}

bool EffectInstance::Place(int32_t top, int32_t rows, std::string* error) {
  stripTop_ = top;
  stripRows_ = rows;
  rawhost::Host& host = session_.host();
  try {
    if (KeepsCircles() && objectsTop_ != top) {
      // AddColor cannot be undone: the circles of another strip need objects of their own.
      host.Unlock(effect_);
      host.Unlock(maskMaker_);
      effect_ = maskMaker_ = nullptr;
      int exitCode = 0;
      return MakeObjects(host.FindClass(std::string(command_.className)), error, &exitCode);
    }
    if (settings_.mask && (maskTop_ != top || maskRows_ != rows)) return SetMask(error);
  } catch (const std::exception& e) {
    *error = std::string("the host refused: ") + e.what();
    return false;
  }
  return true;
}

std::string EffectInstance::MaskSizeWarning(int32_t width, int32_t height) const {
  if (!settings_.mask || (maskWidth_ == width && maskHeight_ == height)) return {};
  return "the mask is " + std::to_string(maskWidth_) + " x " + std::to_string(maskHeight_) +
         " but the image is " + std::to_string(width) + " x " + std::to_string(height) +
         "; where the mask does not reach, the effect applies in full";
}

std::vector<std::string> EffectInstance::ClampNotes() {
  std::vector<std::string> notes;
  for (const ParamValue& param : settings_.params) {
    if (param.info->kind != ParamKind::kSingle) continue;
    // Reads each single-precision property back from the effect, so a clamped value shows up as a
    // difference.
    const float used = session_.host().Get<float>(effect_, param.info->property);
    // Exact comparison is intended: the property was set from this same float, so a value the
    // effect left alone reads back equal.
    if (used != param.single) {
      notes.push_back(std::string(param.info->property) + " " + param.text +
                      " is outside the effect's range; it used " + FormatNumber(used));
    }
  }
  return notes;
}

// For replace-color the words depend on method_ from SetColors and sourceBits_ from Run, so both
// must be set before a status is translated.
std::string EffectInstance::StatusText(int32_t status) const {
  switch (command_.family) {
    case EffectFamily::kReplaceColor:
      return ReplaceColorStatus(status, settings_.tolerance, method_, sourceBits_);
    case EffectFamily::kSelectiveColor:
    case EffectFamily::kBackgroundMask:
      return SelectiveColorStatus(status);
    default:
      return DescribeStatus(status);
  }
}

bool EffectInstance::UseBackgroundMask(REALobject source, std::string* error) {
  rawhost::Host& host = session_.host();
  const Held mask(host, host.Call<REALobject>(maskMaker_, decl::kGenerateBackgroundMask, source));
  const int32_t status = StatusOf(host, maskMaker_);
  if (status != 0 || mask.get() == nullptr) {
    *error = "the background mask of --mask-from-keep: " +
             (status != 0 ? SelectiveColorStatus(status)
                          : std::string("GenerateBackgroundMask returned none and set no status"));
    return false;
  }
  host.Set<REALobject>(effect_, "Mask", mask.get());
  return true;
}

bool EffectInstance::Apply(REALobject source, REALobject* result, std::string* error) {
  rawhost::Host& host = session_.host();
  if (command_.family == EffectFamily::kBackgroundMask) {
    *result = host.Call<REALobject>(effect_, decl::kGenerateBackgroundMask, source);
  } else if (command_.family == EffectFamily::kMap) {
    if (settings_.inPlace) {
      host.Call<void>(effect_, decl::kMapApplyInPlace, source, red_, green_, blue_);
    } else {
      *result = host.Call<REALobject>(effect_, decl::kMapApply, source, red_, green_, blue_);
    }
  } else if (settings_.inPlace) {
    host.Call<void>(effect_, decl::kApplyInPlace, source);
  } else {
    *result = host.Call<REALobject>(effect_, decl::kApply, source);
  }
  const int32_t status = StatusOf(host, effect_);
  if (status != 0) {
    *error = StatusText(status);
    return false;
  }
  if (!settings_.inPlace && *result == nullptr) {
    *error = command_.family == EffectFamily::kBackgroundMask
                 ? "GenerateBackgroundMask returned no mask and set no status"
                 : "the effect returned no bitmap and set no status";
    return false;
  }
  return true;
}

bool EffectInstance::ApplyAsync(REALobject source, REALobject* result, std::string* error) {
  rawhost::Host& host = session_.host();
  AsyncWait wait;
  wait.keepResult = !settings_.inPlace;
  REALobject target = host.NewMemoryBlock(sizeof(AsyncWait*));
  // Without its target the completion could reach no one and the wait would last until the
  // timeout.
  if (target == nullptr) throw std::bad_alloc();
  AsyncWait* address = &wait;
  std::memcpy(host.MemoryBlockData(target), &address, sizeof address);
  void* method = reinterpret_cast<void*>(&OnCompletion);
  const std::string_view declaration =
      settings_.inPlace ? decl::kApplyInPlaceAsync : decl::kApplyAsync;
  try {
    host.Call<void>(effect_, declaration, source, target, method);
  } catch (...) {
    host.Unlock(target);
    throw;
  }
  // A refused call writes its status at once and delivers no completion.
  int32_t status = StatusOf(host, effect_);
  bool ok = status == 0;
  if (!ok) {
    *error = StatusText(status);
  } else if (!host.RunUntil([&] { return wait.done; }, kCompletionTimeout)) {
    AsyncWait* none = nullptr;
    std::memcpy(host.MemoryBlockData(target), &none, sizeof none);
    *error = "no completion arrived within " +
             std::to_string(std::chrono::seconds(kCompletionTimeout).count()) + " seconds";
    ok = false;
  } else if (status = StatusOf(host, effect_); status != 0) {
    *error = StatusText(status);
    ok = false;
  } else if (wait.outcome != rawfx::kCompleted) {
    *error = OutcomeWords(wait.outcome);
    ok = false;
  } else if (wait.keepResult && wait.result == nullptr) {
    *error = "the completion brought no bitmap and the effect set no status";
    ok = false;
  }
  host.Unlock(target);
  if (ok) {
    *result = wait.result;
  } else {
    host.Unlock(wait.result);
  }
  return ok;
}

bool EffectInstance::Run(Image input, Image* output, std::vector<double>* callMs,
                         std::string* error) {
  return Place(0, -1, error) && RunPlaced(std::move(input), output, callMs, error);
}

bool EffectInstance::RunStrip(Image strip, int32_t top, Image* output, std::vector<double>* callMs,
                              std::string* error) {
  return Place(top, strip.height(), error) && RunPlaced(std::move(strip), output, callMs, error);
}

bool EffectInstance::RunPlaced(Image input, Image* output, std::vector<double>* callMs,
                               std::string* error) {
  rawhost::Host& host = session_.host();
  const int32_t format = ResolveLayout(settings_.layout, input.model(), input.depth());
  const rawcompanion::FormatInfo* info = rawcompanion::FindFormat(format);
  if (info != nullptr) sourceBits_ = info->bitsPerChannel;
  try {
    if (!Renew(error)) return false;
  } catch (const std::exception& e) {
    *error = std::string("the host refused: ") + e.what();
    return false;
  }
  REALobject source = ImageToBitmap(host, input, format, error);
  if (source == nullptr) return false;
  // The input is read again only to restore an in-place source or to give back an alpha
  // channel that the layout has not got.
  const bool inputNeeded = (settings_.inPlace && settings_.repeat > 1) ||
                           (HasAlpha(input.model()) && (info == nullptr || !info->hasAlpha));
  if (!inputNeeded) input.ReleasePixels();
  REALobject result = nullptr;
  bool ok = true;
  try {
    // Made from the input before any call, so that an in-place run is confined by the
    // colours it started from.
    if (maskMaker_ != nullptr) ok = UseBackgroundMask(source, error);
    for (int i = 0; ok && i < settings_.repeat; ++i) {
      if (settings_.inPlace && i > 0 && !FillBitmap(host, source, input, error)) {
        ok = false;
        break;
      }
      host.Unlock(result);
      result = nullptr;
      const auto start = std::chrono::steady_clock::now();
      ok = settings_.async ? ApplyAsync(source, &result, error) : Apply(source, &result, error);
      const auto end = std::chrono::steady_clock::now();
      callMs->push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    if (ok && !settings_.inPlace) {
      host.Unlock(source);
      source = nullptr;
    }
    if (ok && command_.family == EffectFamily::kBackgroundMask) {
      ok = MaskToImage(host, result, input.width(), input.height(), output, error);
    } else if (ok) {
      ok = BitmapToImage(host, settings_.inPlace ? source : result, input, output, error);
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory: the result could not be allocated";
    ok = false;
  } catch (const std::exception& e) {
    *error = std::string("the host refused the call: ") + e.what();
    ok = false;
  }
  host.Unlock(result);
  host.Unlock(source);
  return ok;
}

}  // namespace rawcli
