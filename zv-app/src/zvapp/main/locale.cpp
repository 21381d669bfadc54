#include "zvapp/main/locale.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"

extern char** environ;

namespace zv::main {
namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Text before the first "." or "@".
std::string_view locale_base(std::string_view value) {
  return value.substr(0, value.find_first_of(".@"));
}

std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0' || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

// The standard output of "locale -a", or none when it cannot be started.
std::optional<std::string> run_locale_list() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "locale";
  char arg1[] = "-a";
  char* args[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "locale", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

}  // namespace

std::string normalize_locale(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string out;
  for (std::size_t i = 0; i < lowered.size();) {
    if (lowered.compare(i, 5, "utf-8") == 0) {
      out += "utf8";
      i += 5;
    } else {
      out += lowered[i++];
    }
  }
  return out;
}

std::vector<InstalledLocale> installed_locales(std::string_view locale_output) {
  const std::string text = utf8::encode(utf8::decode(locale_output));
  std::vector<InstalledLocale> out;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back({std::string(line), normalize_locale(trim(line))});
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

bool locale_missing(std::span<const InstalledLocale> installed, std::string_view value) {
  if (value.empty()) return false;
  const std::string_view base = locale_base(value);
  if (base == "C" || base == "POSIX") return false;
  const std::string normalized = normalize_locale(value);
  for (const auto& locale : installed) {
    if (locale.normalized == normalized) return false;
  }
  return true;
}

std::vector<LocaleChange> plan_locale_repair(std::span<const InstalledLocale> installed,
                                             const LocaleEnvironment& env,
                                             std::string_view interface_language) {
  std::vector<LocaleChange> plan;
  std::optional<std::string> lc_all = env.lc_all;
  if (lc_all && locale_missing(installed, *lc_all)) {
    plan.push_back({"LC_ALL", std::nullopt});
    lc_all.reset();
  }

  bool c_utf8_installed = false;
  for (const auto& locale : installed) c_utf8_installed |= locale.normalized == "c.utf8";

  auto working = env.variables;
  for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
    if (!working[i] || !locale_missing(installed, *working[i])) continue;
    if (c_utf8_installed) {
      working[i] = "C.UTF-8";
    } else {
      working[i].reset();
    }
    plan.push_back({kLocaleVariables[i], working[i]});
  }

  if (interface_language == "en" || lc_all) return plan;
  const auto& messages = working[6] ? working[6] : working[0];
  if (messages) {
    const std::string_view base = locale_base(*messages);
    if (base != "C" && base != "POSIX") return plan;
  }

  auto candidate = [](const InstalledLocale& locale) {
    const std::string_view base = locale_base(locale.normalized);
    return locale.normalized.ends_with(".utf8") && base != "c" && base != "posix";
  };
  const InstalledLocale* chosen = nullptr;
  for (const auto& locale : installed) {
    if (candidate(locale) && i18n::normalize_language(trim(locale.raw)) == interface_language) {
      chosen = &locale;
      break;
    }
  }
  for (const auto& locale : installed) {
    if (chosen != nullptr) break;
    if (locale.normalized == "en_us.utf8") chosen = &locale;
  }
  for (const auto& locale : installed) {
    if (chosen != nullptr) break;
    if (candidate(locale)) chosen = &locale;
  }
  if (chosen == nullptr) return plan;

  std::erase_if(plan, [](const LocaleChange& c) { return c.name == "LC_MESSAGES"; });
  plan.push_back({"LC_MESSAGES", std::string(trim(chosen->raw))});
  if (!env.language) {
    plan.push_back({"LANGUAGE", std::string(i18n::locale_for_language(interface_language))});
  }
  return plan;
}

void repair_locale(std::string_view interface_language) {
  const auto output = run_locale_list();
  if (!output) return;
  const auto installed = installed_locales(*output);
  if (installed.empty()) return;
  LocaleEnvironment env;
  for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
    env.variables[i] = read_variable(kLocaleVariables[i]);
  }
  env.lc_all = read_variable("LC_ALL");
  env.language = read_variable("LANGUAGE");
  for (const auto& change : plan_locale_repair(installed, env, interface_language)) {
    if (change.value) {
      ::setenv(change.name.c_str(), change.value->c_str(), 1);
    } else {
      ::unsetenv(change.name.c_str());
    }
  }
}

}  // namespace zv::main
