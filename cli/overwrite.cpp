#include "cli/overwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "cli/errno_words.h"
#include "cli/output_file.h"

namespace rawcli {
namespace fs = std::filesystem;

namespace {

// Permission as the kernel will judge the write: by the effective ids, as open() does.
bool MayWrite(const fs::path& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// 'name', built by appending: g++ 12 misreads a chain of + on a path's text as an
// overlapping copy.
std::string Quoted(const std::string& name) {
  std::string text = "'";
  text.append(name).append("'");
  return text;
}

}  // namespace

bool ParseOverwritePolicy(const ParsedArgs& parsed, OverwritePolicy* policy, std::string* error) {
  const bool replace = parsed.Has("--overwrite"), keep = parsed.Has("--no-overwrite");
  if (replace && keep) {
    *error =
        "--overwrite (-y) and --no-overwrite (-n) cannot be given together: choose whether "
        "files already there are replaced or kept";
    return false;
  }
  *policy = replace ? OverwritePolicy::kReplace
            : keep  ? OverwritePolicy::kKeep
                    : OverwritePolicy::kAsk;
  return true;
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return path != kStdioName && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CheckWritable(const std::string& path, std::string* error) {
  if (path == kStdioName) return true;
  auto refuse = [&](const std::string& reason) {
    *error = "cannot write " + Quoted(path) + ": " + reason;
    return false;
  };
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(st.st_mode)) return true;  // a device or a pipe, written as it is
  }
  // The new file is made beside the file the name finally leads to, and renamed over it:
  // that needs the folder's permission, and the old file's too (its owner may have made it
  // read-only to keep it).
  const fs::path target = FinalTarget(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat folderStat {};
  if (stat(folder.c_str(), &folderStat) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return refuse("the folder " + Quoted(folder.string()) + " does not exist");
    }
    return refuse(ErrnoWords(errno));
  }
  if (!S_ISDIR(folderStat.st_mode)) return refuse(Quoted(folder.string()) + " is not a folder");
  if (!MayWrite(folder, W_OK | X_OK)) return refuse(ErrnoWords(errno));
  if (IsExistingFile(path) && !MayWrite(target, W_OK)) return refuse(ErrnoWords(errno));
  return true;
}

bool AskToReplace(const std::string& command, const std::string& path, std::FILE* prompt,
                  std::FILE* answer) {
  std::fprintf(prompt, "rawfx: %s: '%s' already exists; replace it? [y/N] ", command.c_str(),
               path.c_str());
  std::fflush(prompt);
  std::string line;
  int c = 0;
  while ((c = std::fgetc(answer)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  // At the end of the input the user's line was not ended: end it, so that what follows
  // starts on a line of its own.
  if (c == EOF) std::fputc('\n', prompt);
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
}

ReplaceQuestion TerminalQuestion(const std::string& command) {
  // The terminal is opened at the first question, once for the run.
  struct Terminal {
    std::FILE* in = nullptr;
    bool tried = false;
    ~Terminal() {
      if (in != nullptr) std::fclose(in);
    }
  };
  auto terminal = std::make_shared<Terminal>();
  return [command, terminal](const std::string& path) -> std::optional<bool> {
    if (!terminal->tried) {
      terminal->tried = true;
      if (isatty(STDERR_FILENO) != 0) terminal->in = std::fopen("/dev/tty", "re");
    }
    if (terminal->in == nullptr) return std::nullopt;
    return AskToReplace(command, path, stderr, terminal->in);
  };
}

bool DecideExistingOutputs(const std::vector<std::string>& outputs, OverwritePolicy policy,
                           const ReplaceQuestion& ask, std::vector<bool>* keep,
                           std::string* error) {
  keep->assign(outputs.size(), false);
  if (policy == OverwritePolicy::kReplace) return true;
  std::vector<size_t> existing;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (IsExistingFile(outputs[i])) existing.push_back(i);
  }
  for (size_t n = 0; n < existing.size(); ++n) {
    const size_t i = existing[n];
    if (policy == OverwritePolicy::kKeep) {
      (*keep)[i] = true;
      continue;
    }
    const std::optional<bool> replace = ask(outputs[i]);
    if (replace) {
      (*keep)[i] = !*replace;
      continue;
    }
    const size_t others = existing.size() - n - 1;
    std::string message = Quoted(outputs[i]);
    if (others == 0) {
      message.append(
          " already exists; add --overwrite (-y) to replace it, or --no-overwrite (-n) to "
          "keep it");
    } else {
      message.append(" and ").append(std::to_string(others)).append(" other output");
      message.append(others == 1 ? "" : "s");
      message.append(
          " already exist; add --overwrite (-y) to replace them, or --no-overwrite (-n) to "
          "keep them and write the rest");
    }
    *error = std::move(message);
    return false;
  }
  return true;
}

}  // namespace rawcli
