#pragma once

// The environment an engine gets in a test: a private home and state folder
// and a catalogue URL that never leaves the machine.

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace dravik::test {

// A catalogue URL on which nothing listens, so no test ever leaves the machine.
inline constexpr const char* closedRulesUrl = "https://127.0.0.1:9/rules/catalog.json";

// Options that give the engine a private home and state folder inside `home`
// (on Windows and Linux alike) and a catalogue URL on loopback.
ChildProcess::Options engineOptions(const TempDir& home,
                                    const std::string& rulesUrl = closedRulesUrl);
ChildProcess::Options engineOptions(const std::filesystem::path& home,
                                    const std::string& rulesUrl = closedRulesUrl);

}  // namespace dravik::test
