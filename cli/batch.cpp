#include "cli/batch.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "cli/effect_runner.h"
#include "cli/png_io.h"
#include "cli/session.h"
#include "companion/companion.h"

namespace rawcli {
namespace fs = std::filesystem;

Progress::Progress(std::FILE* stream) : stream_(stream), terminal_(isatty(fileno(stream)) != 0) {}

Progress::~Progress() { Clear(); }

void Progress::Show(size_t index, size_t count, const std::string& label) {
  if (!terminal_) return;
  std::fprintf(stream_, "\r[%zu/%zu] %s\x1b[K", index, count, label.c_str());
  std::fflush(stream_);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  std::fprintf(stream_, "\r\x1b[K");
  std::fflush(stream_);
  shown_ = false;
}

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// The output file of each input; in a batch the input's file name inside DIR.
bool PlanOutputs(const EffectRequest& request, std::vector<std::string>* outputs,
                 std::string* error, int* exitCode) {
  *exitCode = kExitUsage;
  if (request.outputDir.empty()) {
    outputs->push_back(request.output);
  } else {
    std::error_code ec;
    fs::create_directories(request.outputDir, ec);
    if (!fs::is_directory(request.outputDir, ec)) {
      *error = "cannot use '" + request.outputDir + "' as the output folder" +
               (ec ? ": " + ec.message() : "");
      *exitCode = kExitFailure;
      return false;
    }
    std::map<std::string, std::string> seen;
    for (const std::string& input : request.inputs) {
      const std::string name = fs::path(input).filename().string();
      if (name.empty()) {
        *error = "'" + input + "' does not name a file";
        return false;
      }
      if (auto [it, fresh] = seen.emplace(name, input); !fresh) {
        *error = "'" + it->second + "' and '" + input + "' would both be written to '" +
                 (fs::path(request.outputDir) / name).string() + "'";
        return false;
      }
      outputs->push_back((fs::path(request.outputDir) / name).string());
    }
  }
  for (size_t i = 0; i < outputs->size(); ++i) {
    if (SameFile(request.inputs[i], (*outputs)[i])) {
      *error = "the result would overwrite its input '" + request.inputs[i] + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

int RunEffectCommand(const EffectCommand& command, std::span<const std::string> args) {
  const std::string name(command.name);
  auto fail = [&](const std::string& message, int code) {
    std::fprintf(stderr, "rawfx: %s: %s\n", name.c_str(), message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "(see 'rawfx help %s')\n", name.c_str());
    return code;
  };

  EffectRequest request;
  std::string error;
  if (!ParseEffectRequest(command, args, &request, &error)) return fail(error, kExitUsage);
  if (request.help) {
    std::fputs(EffectHelp(command).c_str(), stdout);
    return kExitOk;
  }
  std::vector<std::string> outputs;
  int code = kExitOk;
  if (!PlanOutputs(request, &outputs, &error, &code)) return fail(error, code);
  if (!LoadSettingsFiles(&request.settings, &error)) return fail(error, kExitFailure);

  std::unique_ptr<Session> session = Session::Open(&error);
  if (!session) return fail(error, kExitFailure);
  if (request.threads > 0) rawcompanion::SetThreadCount(request.threads);

  int exitCode = kExitOk;
  std::unique_ptr<EffectInstance> effect =
      EffectInstance::Create(*session, command, request.settings, &error, &exitCode);
  if (!effect) return fail(error, exitCode);

  const bool batch = !request.outputDir.empty();
  const size_t count = request.inputs.size();
  size_t failures = 0;
  bool notesShown = false;
  std::set<std::pair<int32_t, int32_t>> warnedSizes;
  Progress progress(stderr);
  for (size_t i = 0; i < count; ++i) {
    const std::string& input = request.inputs[i];
    const std::string label = fs::path(input).filename().string();
    progress.Show(i + 1, count, label);
    auto report = [&](const std::string& message, bool withCommand) {
      progress.Clear();
      std::string where = withCommand ? name + ": " : "";
      if (batch && withCommand) where += label + ": ";
      std::fprintf(stderr, "rawfx: %s%s\n", where.c_str(), message.c_str());
    };

    Image image;
    if (!ReadPng(input, &image, &error)) {
      report(error, false);
      ++failures;
      continue;
    }
    if (const std::string warning = effect->MaskSizeWarning(image);
        !warning.empty() && warnedSizes.insert({image.width(), image.height()}).second) {
      report("warning: " + warning, true);
    }
    Image result;
    std::vector<double> times;
    if (!effect->Run(image, &result, &times, &error)) {
      report(error, true);
      ++failures;
      continue;
    }
    if (!notesShown) {
      for (const std::string& note : effect->ClampNotes()) report("note: " + note, true);
      notesShown = true;
    }
    if (!WritePng(outputs[i], result, &error)) {
      report(error, false);
      ++failures;
      continue;
    }
    if (request.time) {
      progress.Clear();
      const std::string which = batch ? " " + label : "";
      std::printf("time_ms: %.3f%s\n", MedianMs(times), which.c_str());
      std::fflush(stdout);
    }
  }
  progress.Clear();
  if (batch && count > 1) {
    std::fprintf(stderr, "rawfx: %s: %zu of %zu files written to %s\n", name.c_str(),
                 count - failures, count, request.outputDir.c_str());
  }
  effect.reset();
  if (const std::string leak = session->Unreleased(); !leak.empty() && failures == 0) {
    return fail("internal error: " + leak, kExitFailure);
  }
  return failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace rawcli
