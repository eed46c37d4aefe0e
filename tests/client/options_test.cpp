#include "client/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::client {
namespace {

TEST(ClientOptions, WhatEachCommandLineAsksFor) {
  using Args = std::vector<std::string>;
  const auto options = [](const Args& args) {
    auto parsed = parseCommandLine(args);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message());
    EXPECT_TRUE(parsed && std::holds_alternative<ClientOptions>(*parsed));
    return parsed && std::holds_alternative<ClientOptions>(*parsed)
               ? std::get<ClientOptions>(*parsed)
               : ClientOptions{};
  };
  const ClientOptions plain = options({});
  EXPECT_EQ(plain.folder, "");
  EXPECT_FALSE(plain.list || plain.json || plain.yes || plain.noColor || !plain.select.empty());
  EXPECT_EQ(plain.depth, 1);
  EXPECT_EQ(options({"some folder"}).folder, "some folder");
  EXPECT_TRUE(options({"--list", "/x"}).list);
  EXPECT_TRUE(options({"-l"}).list);
  EXPECT_TRUE(options({"--json"}).json);
  EXPECT_TRUE(options({"--no-color"}).noColor);
  EXPECT_FALSE(plain.noInteractive || plain.apparentSize);
  EXPECT_TRUE(options({"--no-interactive"}).noInteractive);
  EXPECT_TRUE(options({"--apparent-size", "/x"}).apparentSize);
  EXPECT_EQ(options({"-d", "3"}).depth, 3);
  const ClientOptions clean = options({"/x", "--select", "1-3,7", "--yes"});
  EXPECT_EQ(clean.select, std::vector<std::string>{"1-3,7"});
  EXPECT_EQ(clean.choice.ranges, (std::vector<std::pair<size_t, size_t>>{{1, 3}, {7, 7}}));
  EXPECT_EQ(clean.folder, "/x");
  EXPECT_TRUE(clean.yes);
  EXPECT_EQ(options({"-s", "safe"}).choice.word, Choice::Word::safe);
  // Each --select takes one value; the folder stays the folder.
  const ClientOptions named = options({"-s", "npm-cache", "--select", "code/a,b", "/x", "-s", "2"});
  EXPECT_EQ(named.choice.names, (std::vector<std::string>{"npm-cache", "code/a,b"}));
  EXPECT_EQ(named.choice.ranges, (std::vector<std::pair<size_t, size_t>>{{2, 2}}));
  EXPECT_EQ(named.folder, "/x");
  EXPECT_FALSE(plain.older);
  EXPECT_EQ(options({"--older", "6w", "--list"}).older, (IdleTime{6, IdleTime::Unit::week}));
  EXPECT_EQ(options({"--older", "3m", "-s", "all", "--yes"}).older,
            (IdleTime{3, IdleTime::Unit::month}));
}

TEST(ClientOptions, UsageErrorsHelpAndVersion) {
  using Args = std::vector<std::string>;
  struct Row {
    Args args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{"--yes"}, "--yes moves only what --select names"},
      {{"-s", "1", "--list"}, "--select moves items; --list and --json only list"},
      {{"-s", "1", "--json"}, "--select moves items; --list and --json only list"},
      {{"--list", "--json"}, "choose one of --list and --json"},
      {{"--depth", "0"}, "--depth takes a number from 1 to 4"},
      {{"--depth", "5"}, "--depth takes a number from 1 to 4"},
      // A script's unset variable must not mean the home folder.
      {{""}, "the folder to scan is empty; leave it out to scan your home folder"},
      {{"--select", "safe", "--yes", ""},
       "the folder to scan is empty; leave it out to scan your home folder"},
      // A selection that cannot be read is refused before anything is scanned.
      {{"-s", "9-2", "--yes", "/x"},
       "--select: \"9-2\" runs backwards; write the smaller number first, as in 2-9"},
      {{"-s", "1,,0-", "--yes", "/x"},
       "--select: \"0-\" is not a number or a range; choose numbers and ranges like 1-4,7, "
       "\"safe\" or \"all\""},
      {{"--older", "90"},
       "--older: \"90\" has no unit; write 90d for days, w for weeks, m for months or y for "
       "years"},
      {{"--older", "3x", "--list"}, "--older: \"3x\" is not a time such as 90d, 6w, 3m or 1y"},
      {{"--older", "90d", "--json"},
       "--older filters the list; --json prints the engine's answer unchanged"},
      {{"-s", " ", "--yes", "/x"},
       "--select: no items named: give numbers, \"safe\", \"all\", an id or a path"},
  };
  for (const Row& row : rows) {
    const auto parsed = parseCommandLine(row.args);
    ASSERT_FALSE(parsed) << row.message;
    EXPECT_EQ(parsed.error().message(), row.message);
  }
  for (const Args& args : {Args{"--bogus"}, Args{"a", "b"}, Args{"--depth", "x"}, Args{"-s"},
                           Args{"--older"}, Args{"--older", "1d", "--older", "2d"}}) {
    EXPECT_FALSE(parseCommandLine(args)) << args[0];
  }

  const auto help = parseCommandLine(Args{"--help"});
  ASSERT_TRUE(help && std::holds_alternative<PrintAndExit>(*help));
  const std::string& text = std::get<PrintAndExit>(*help).text;
  EXPECT_NE(text.find("Usage: dravik [OPTIONS] [FOLDER]"), std::string::npos) << text;
  EXPECT_NE(text.find("Exit status: 0 done, 1 failure"), std::string::npos) << text;
  const auto version = parseCommandLine(Args{"--version"});
  ASSERT_TRUE(version && std::holds_alternative<PrintAndExit>(*version));
  EXPECT_TRUE(std::get<PrintAndExit>(*version).text.starts_with("dravik ")) << "version";
}

}  // namespace
}  // namespace dravik::client
