// The page's list of commands (CommandMap in web/src/native/commands.ts) and the dispatcher's
// table name the same commands: one added on one side only is a call the page cannot make or a
// name that answers NOTFOUND.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "app/commands/dispatcher.h"

namespace quendry::commands {
namespace {

constexpr std::string_view kShellPrefix = "shell:";  // the shell's own services, not the table's

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The member names of `export interface CommandMap { ... }`: a name (bare or quoted) followed by
// ':' at the interface's own brace depth. Comments are skipped; nested records are not members.
std::set<std::string> command_map_names(const std::string& ts) {
  std::set<std::string> names;
  const std::string opener = "export interface CommandMap {";
  size_t i = ts.find(opener);
  if (i == std::string::npos) return names;
  i += opener.size();
  int depth = 1;
  bool member_start = true;  // after '{', ';' or a line break at depth 1
  while (i < ts.size() && depth > 0) {
    const char c = ts[i];
    if (ts.compare(i, 2, "//") == 0) {
      i = ts.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (ts.compare(i, 2, "/*") == 0) {
      i = ts.find("*/", i);
      if (i == std::string::npos) break;
      i += 2;
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (depth == 1 && (c == ';' || c == '\n')) {
      member_start = true;
    } else if (depth == 1 && member_start && c != ' ' && c != '\t') {
      member_start = false;
      std::string name;
      size_t end = i;
      if (c == '"') {
        end = ts.find('"', i + 1);
        if (end == std::string::npos) break;
        name = ts.substr(i + 1, end - i - 1);
        ++end;
      } else {
        while (end < ts.size() && name_char(ts[end])) ++end;
        name = ts.substr(i, end - i);
      }
      if (end < ts.size() && ts[end] == '?') ++end;
      if (!name.empty() && end < ts.size() && ts[end] == ':') names.insert(name);
      i = std::max(end, i + 1);
      continue;
    }
    ++i;
  }
  return names;
}

TEST(CommandMapTest, ReaderFindsMembersOnly) {
  const std::string ts = R"(
export interface Other { not_this: { args: None; reply: null } }
export interface CommandMap {
  // A comment: with_colon: here
  first: { args: None; reply: null };
  /** The rows. */
  second_one: {
    args: { start: number; count?: number };
    reply: RemovalsViewDto;
  };
  "shell:open": { args: { directory: boolean }; reply: string | null };
}
export type After = { after: number };
)";
  EXPECT_EQ(command_map_names(ts), (std::set<std::string>{"first", "second_one", "shell:open"}));
}

TEST(CommandMapTest, PageAndDispatcherNameTheSameCommands) {
  const std::string path = std::string(QUENDRY_SOURCE_DIR) + "/web/src/native/commands.ts";
  const std::set<std::string> page = command_map_names(read_text(path));
  ASSERT_FALSE(page.empty()) << "no CommandMap read from " << path;

  std::set<std::string> native;
  for (std::string_view name : command_names()) native.insert(std::string(name));

  for (const std::string& name : page) {
    if (name.starts_with(kShellPrefix)) continue;
    EXPECT_TRUE(native.count(name)) << name << " is in the page's CommandMap but not in the "
                                    << "dispatcher's table";
  }
  for (const std::string& name : native) {
    EXPECT_TRUE(page.count(name)) << name << " is in the dispatcher's table but not in the page's "
                                  << "CommandMap (" << path << ")";
    EXPECT_FALSE(name.starts_with(kShellPrefix)) << name;
  }
}

}  // namespace
}  // namespace quendry::commands
