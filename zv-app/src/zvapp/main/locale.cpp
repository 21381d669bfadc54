/*
 * Finds the locale variables whose values do not load, plans their replacements and picks a
 * messages locale for the interface language. repair_locale reads the environment, gets the whole
 * plan from plan_locale_repair and then applies it with setenv and unsetenv. The planner changes
 * nothing itself: it puts its questions to a LocaleCatalog, which answers from a given list of
 * names or from the C library and the locale folder. Installed names carry a normalized form
 * beside the raw one, so that spellings such as "UTF-8" and "utf8" compare equal.
 */
#include "zvapp/main/locale.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"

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
  // "pt_BR.UTF-8" gives "pt_BR"; with neither mark the search yields npos and substr returns the
  // value whole.
  return value.substr(0, value.find_first_of(".@"));
}

std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0' || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

// The compiled locale archive's header and name table entries, as the C
// library writes them.
struct ArchiveHead {
  std::uint32_t magic, serial, namehash_offset, namehash_used, namehash_size;
  std::uint32_t string_offset, string_used, string_size;
};
struct ArchiveName {
  std::uint32_t hashval, name_offset, locrec_offset;
};
constexpr std::uint32_t kArchiveMagic = 0xde020109;

// The locale names in the archive at path; none when it is absent or damaged.
std::vector<std::string> archive_names(const std::string& path) {
  std::vector<std::string> names;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return names;
  struct stat st {};
  void* map = MAP_FAILED;
  // Anything shorter than the header is left unmapped, so the copy of the header below stays
  // inside the file.
  if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(ArchiveHead))) {
    map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (map == MAP_FAILED) return names;
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto* base = static_cast<const char*>(map);
  ArchiveHead head;
  std::memcpy(&head, base, sizeof head);
  // Summed in 64 bits: a damaged size of 0x20000000 entries times 12 bytes would wrap in 32 bits
  // and pass the check against the file size.
  const std::uint64_t table_end =
      std::uint64_t{head.namehash_offset} + std::uint64_t{head.namehash_size} * sizeof(ArchiveName);
  if (head.magic == kArchiveMagic && table_end <= size) {
    for (std::uint32_t i = 0; i < head.namehash_size; ++i) {
      ArchiveName entry;
      // Copied out rather than cast, since the offset comes from the file and need not be aligned.
      std::memcpy(&entry, base + head.namehash_offset + std::size_t{i} * sizeof entry,
                  sizeof entry);
      // A slot without a locale record names nothing. The offset check also keeps the subtraction
      // below from wrapping.
      if (entry.locrec_offset == 0 || entry.name_offset >= size) continue;
      const char* name = base + entry.name_offset;
      const std::size_t length = ::strnlen(name, size - entry.name_offset);
      // strnlen returns its limit when it meets no terminator, so an equal length means the name
      // runs off the end of the file, and it is dropped.
      if (length < size - entry.name_offset) names.emplace_back(name, length);
    }
  }
  ::munmap(map, size);
  return names;
}

// Whether the C library can load the value for every category.
bool loads(const char* value) {
  // With LC_ALL_MASK newlocale fails as soon as one category cannot be loaded, and it leaves the
  // locale in use alone.
  locale_t loaded = ::newlocale(LC_ALL_MASK, value, static_cast<locale_t>(0));
  if (loaded == static_cast<locale_t>(0)) return false;
  ::freelocale(loaded);
  return true;
}

}  // namespace

std::string normalize_locale(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string out;
  for (std::size_t i = 0; i < lowered.size();) {
    // Near the end compare sees fewer than five characters and cannot match, so no bounds test is
    // needed. "pt_BR.UTF-8" becomes "pt_br.utf8".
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
    // A last line without a newline is kept, while a final newline adds no empty entry: "a\nb\n"
    // and "a\nb" both give two.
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

LocaleCatalog list_catalog(std::span<const InstalledLocale> installed) {
  std::vector<InstalledLocale> list(installed.begin(), installed.end());
  // The three functions share one copy of the list, so the catalog may outlive the span it was
  // made from.
  auto shared = std::make_shared<const std::vector<InstalledLocale>>(std::move(list));
  return {
      .missing = [shared](std::string_view value) { return locale_missing(*shared, value); },
      .c_utf8_installed =
          [shared] {
            return std::ranges::any_of(
                *shared, [](const InstalledLocale& l) { return l.normalized == "c.utf8"; });
          },
      .installed = [shared] { return *shared; },
  };
}

std::vector<std::string> installed_locale_names(const std::string& locale_dir) {
  // These two are built in and need no files, so the result holds them even when the folder does
  // not exist.
  std::vector<std::string> names = {"C", "POSIX"};
  for (auto& name : archive_names(locale_dir + "/locale-archive")) names.push_back(std::move(name));
  // Folders of compiled locales; folders with translations only are not.
  if (DIR* dir = ::opendir(locale_dir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      const std::string path = locale_dir + "/" + name;
      // stat follows symbolic links, so a link to a locale folder counts as one.
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          ::stat((path + "/LC_CTYPE").c_str(), &st) == 0) {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  // Sorted byte-wise and without repeats, as "locale -a" lists them.
  std::ranges::sort(names);
  // unique only drops neighbours that are equal, so it depends on the sort before it. A locale in
  // both the archive and a folder is listed once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

LocaleCatalog system_catalog(std::string locale_dir) {
  return {
      .missing =
          [](std::string_view value) {
            if (value.empty()) return false;
            const std::string_view base = locale_base(value);
            if (base == "C" || base == "POSIX") return false;
            // Copied into a string because a string_view need not end in the NUL that newlocale
            // expects.
            return !loads(std::string(value).c_str());
          },
      .c_utf8_installed = [] { return loads("C.UTF-8"); },
      .installed =
          [dir = std::move(locale_dir)] {
            std::vector<InstalledLocale> out;
            for (const auto& name : installed_locale_names(dir)) {
              out.push_back({name, normalize_locale(trim(name))});
            }
            return out;
          },
  };
}

std::vector<LocaleChange> plan_locale_repair(std::span<const InstalledLocale> installed,
                                             const LocaleEnvironment& env,
                                             std::string_view interface_language) {
  // With nothing installed at all there is nothing to repair towards.
  if (installed.empty()) return {};
  return plan_locale_repair(list_catalog(installed), env, interface_language);
}

std::vector<LocaleChange> plan_locale_repair(const LocaleCatalog& catalog,
                                             const LocaleEnvironment& env,
                                             std::string_view interface_language) {
  std::vector<LocaleChange> plan;
  std::optional<std::string> lc_all = env.lc_all;
  if (lc_all && catalog.missing(*lc_all)) {
    plan.push_back({"LC_ALL", std::nullopt});
    // Cleared in the copy too, so that the test for a working LC_ALL further down no longer sees
    // it.
    lc_all.reset();
  }

  // Follows the variables as they will stand once the plan is applied; the messages choice reads
  // this and not env.
  auto working = env.variables;
  std::optional<bool> c_utf8;
  for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
    if (!working[i] || !catalog.missing(*working[i])) continue;
    // Asked at the first broken variable and remembered, so an environment in order never costs
    // this lookup.
    if (!c_utf8) c_utf8 = catalog.c_utf8_installed();
    if (*c_utf8) {
      working[i] = "C.UTF-8";
    } else {
      working[i].reset();
    }
    plan.push_back({kLocaleVariables[i], working[i]});
  }

  // A working LC_ALL overrides LC_MESSAGES, so setting the latter would change nothing.
  if (interface_language == "en" || lc_all) return plan;
  // Indexes into kLocaleVariables: 6 is LC_MESSAGES, 0 is LANG, its fallback. Reordering that
  // array would break this line.
  const auto& messages = working[6] ? working[6] : working[0];
  if (messages) {
    const std::string_view base = locale_base(*messages);
    // A loadable locale of a real language stands, even if it differs from the interface language.
    // C.UTF-8, including one just put in above, goes on to the choice below.
    if (base != "C" && base != "POSIX") return plan;
  }

  const std::vector<InstalledLocale> installed = catalog.installed();
  auto candidate = [](const InstalledLocale& locale) {
    const std::string_view base = locale_base(locale.normalized);
    // The suffix must come last, so a name with a modifier after it, such as
    // "ca_es.utf8@valencia", is passed over.
    return locale.normalized.ends_with(".utf8") && base != "c" && base != "posix";
  };
  // Points into the local list above, which must stay unchanged until the name is copied into the
  // plan.
  const InstalledLocale* chosen = nullptr;
  // The catalog's own variety first (pt_BR before pt_PT), then any locale of
  // the language.
  std::string variety(i18n::locale_for_language(interface_language));
  // Normalized names are lower case, so the variety must be too. The cast matters because tolower
  // is undefined for negative values.
  for (char& c : variety) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& locale : installed) {
    if (candidate(locale) && locale_base(locale.normalized) == variety) {
      chosen = &locale;
      break;
    }
  }
  for (const auto& locale : installed) {
    if (chosen != nullptr) break;
    if (candidate(locale) && i18n::normalize_language(trim(locale.raw)) == interface_language) {
      chosen = &locale;
      break;
    }
  }
  for (const auto& locale : installed) {
    if (chosen != nullptr) break;
    if (locale.normalized == "en_us.utf8") chosen = &locale;
  }
  // Even a locale of another language helps: gettext ignores LANGUAGE while the messages locale is
  // C.
  for (const auto& locale : installed) {
    if (chosen != nullptr) break;
    if (candidate(locale)) chosen = &locale;
  }
  if (chosen == nullptr) return plan;

  // The first stage may already have planned a change to LC_MESSAGES; removing it leaves one entry
  // for the variable.
  std::erase_if(plan, [](const LocaleChange& c) { return c.name == "LC_MESSAGES"; });
  plan.push_back({"LC_MESSAGES", std::string(trim(chosen->raw))});
  // A LANGUAGE the user set is left as it is.
  if (!env.language) {
    plan.push_back({"LANGUAGE", std::string(i18n::locale_for_language(interface_language))});
  }
  return plan;
}

void repair_locale(std::string_view interface_language) {
  LocaleEnvironment env;
  for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) {
    env.variables[i] = read_variable(kLocaleVariables[i]);
  }
  env.lc_all = read_variable("LC_ALL");
  env.language = read_variable("LANGUAGE");
  // The environment is shared by the whole process and setenv is not safe beside a getenv in
  // another thread, so this has to run before other threads use it.
  for (const auto& change : plan_locale_repair(system_catalog(), env, interface_language)) {
    if (change.value) {
      ::setenv(change.name.c_str(), change.value->c_str(), 1);
    } else {
      ::unsetenv(change.name.c_str());
    }
  }
}

}  // namespace zv::main
