// The command line, read by CLI11 (Debian's libcli11-dev): its parser throws,
// so every exception ends here as a usage message.
#include "client/options.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace dravik::client {
namespace {

constexpr const char* about =
    "Finds what developer tools and projects leave on disk, shows it with sizes, and moves "
    "what you choose to the Trash (the Recycle Bin on Windows). Nothing is deleted.";

constexpr const char* footer =
    "Without a terminal on standard input nothing is asked, and nothing is moved unless both "
    "--select and --yes are given.\n"
    "\n"
    "Exit status: 0 done, 1 failure (also when an item could not be moved), 2 usage error, "
    "130 interrupted.";

// The engine's size tree has no more levels below the scanned folder.
constexpr int maxDepth = 4;

}  // namespace

Result<std::variant<ClientOptions, PrintAndExit>> parseCommandLine(
    std::span<const std::string> args) {
  ClientOptions options;
  CLI::App app(about, "dravik");
  app.footer(footer);
  // A folder may begin with "/" on Windows too; options begin with "-" everywhere.
  app.allow_windows_style_options(false);
  app.get_formatter()->column_width(24);
  app.set_version_flag("--version", std::string("dravik ") + DRAVIK_VERSION);
  CLI::Option* folder =
      app.add_option("FOLDER", options.folder, "folder to scan (default: your home folder)")
          ->type_name("");
  app.add_flag("-l,--list", options.list, "only list what was found; never ask or move");
  app.add_flag("--json", options.json,
               "print the engine's scan answer unchanged (JSON) and nothing else");
  app.add_option("-s,--select", options.select,
                 "items to move: numbers and ranges (\"1-4,7\"), \"safe\", \"all\", or an "
                 "item's id or path as --list shows it; may be given again")
      ->type_name("ITEMS")
      ->allow_extra_args(false);
  std::string older;
  CLI::Option* olderOption =
      app.add_option("--older", older,
                     "only items idle at least this long: 90d, 6w, 3m (calendar months), 1y; "
                     "items with no idle time, such as caches, are left out")
          ->type_name("DURATION");
  app.add_flag("-y,--yes", options.yes, "move the --select items without asking");
  app.add_option("-d,--depth", options.depth, "levels of the size tree to show (1 to 4, default 1)")
      ->type_name("N");
  app.add_flag("--no-color", options.noColor, "never colour the output (nor does NO_COLOR)");
  app.add_flag("--no-interactive", options.noInteractive,
               "ask on lines instead of showing the full-screen list");
  app.add_flag("--apparent-size", options.apparentSize,
               "show apparent sizes, as du --apparent-size does");
  app.add_option("--exclude", options.exclude,
                 "never look inside this folder (a network mount, a media library); may be given "
                 "again")
      ->type_name("FOLDER")
      ->allow_extra_args(false);
  app.add_option("--keep", options.keep,
                 "never offer this folder or file again, nor anything in it; may be given again")
      ->type_name("PATH")
      ->allow_extra_args(false);
  app.add_option("--unkeep", options.unkeep,
                 "offer a place kept with --keep again; may be given again")
      ->type_name("PATH")
      ->allow_extra_args(false);
  app.add_flag("--kept", options.kept, "list the places kept with --keep");

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return PrintAndExit{app.help()};
  } catch (const CLI::CallForVersion& version) {
    return PrintAndExit{std::string(version.what()) + "\n"};
  } catch (const CLI::ParseError& error) {
    return fail(error.what());
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  // Checked here rather than by CLI11, whose help would list every pairing.
  // An empty folder is a script's unset variable, not a request for the home.
  if (folder->count() > 0 && options.folder.empty()) {
    return fail("the folder to scan is empty; leave it out to scan your home folder");
  }
  if (options.managesKeepList()) {
    // Only the keep list changes: nothing is scanned, listed or moved.
    const bool scans = folder->count() > 0 || !options.select.empty() || options.yes ||
                       options.list || options.json || olderOption->count() > 0 ||
                       !options.exclude.empty();
    if (scans) return fail("--keep, --unkeep and --kept change or list the keep list alone");
    for (const std::string& path : options.keep) {
      if (path.empty()) return fail("--keep: the path is empty");
    }
    for (const std::string& path : options.unkeep) {
      if (path.empty()) return fail("--unkeep: the path is empty");
    }
    return options;
  }
  for (const std::string& path : options.exclude) {
    if (path.empty()) return fail("--exclude: the folder is empty");
  }
  const bool selects = !options.select.empty();
  if (options.yes && !selects) return fail("--yes moves only what --select names");
  if (selects && (options.list || options.json)) {
    return fail("--select moves items; --list and --json only list");
  }
  if (options.list && options.json) return fail("choose one of --list and --json");
  if (options.depth < 1 || options.depth > maxDepth) {
    return fail("--depth takes a number from 1 to " + std::to_string(maxDepth));
  }
  if (olderOption->count() > 0) {
    if (options.json) {
      return fail("--older filters the list; --json prints the engine's answer unchanged");
    }
    auto idle = parseIdleTime(older);
    if (!idle) return fail("--older: " + idle.error().message());
    options.older = *idle;
  }
  if (selects) {
    auto choice = parseSelectValues(options.select);
    if (!choice) return fail("--select: " + choice.error().message());
    options.choice = std::move(*choice);
  }
  return options;
}

}  // namespace dravik::client
