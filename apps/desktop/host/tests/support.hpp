#pragma once
// Helpers for calling the bridge from tests: a payload from JSON text, a context whose
// configuration directory is a given folder (or unresolvable), and a stand-in for ssh.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "bridge/invoke.hpp"
#include "commands/table.hpp"
#include "brisenvolt/json/parse.hpp"
#include "brisenvolt/json/writer.hpp"
#include "fixture.hpp"

namespace brisenvolt::host::testing {

inline Payload payload(std::string_view json_text) { return Payload(*json::parse(json_text)); }

// A text as a JSON string, for building payloads around paths.
inline std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// {"path":"..."} for a folder.
inline std::string path_payload(const std::filesystem::path& p) {
  return R"({"path":)" + json_text(p.string()) + "}";
}

inline Context context_with(std::optional<std::filesystem::path> config_dir) {
  return Context{[config_dir]() -> std::expected<std::filesystem::path, std::string> {
    if (!config_dir) return std::unexpected(std::string("failed to resolve app config dir: unknown path"));
    return *config_dir;
  }};
}

// Runs a command that must exist.
inline Reply call(std::string_view name, const Payload& p, const Context& c = context_with(std::nullopt)) {
  auto r = dispatch_invoke(command_table(), name, p, c);
  if (!r) return Reply{false, "<declined>"};
  return *r;
}

// Stands in for ssh through GIT_SSH_COMMAND (with GIT_SSH_VARIANT=simple): notes its pid in
// `pids`, waits until `release` exists, then runs the git command it was given here, so that a
// remote "fakehost:<path>" reaches only this script.
struct FakeSsh {
  std::filesystem::path script, pids, release;

  explicit FakeSsh(const std::filesystem::path& dir)
      : script(dir / "fake-ssh"), pids(dir / "ssh.pids"), release(dir / "release") {
    // It gives up after a minute, so that a test that never lets it through cannot hang.
    brisenvolt::testing::write_file(
        script, "#!/bin/sh\necho $$ >> '" + pids.string() + "'\ni=0\nwhile [ ! -e '" +
                    release.string() + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n[ -e '" +
                    release.string() + "' ] || exit 1\nexec sh -c \"$2\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // The first helper's pid once one has started; 0 when none did within a minute.
  pid_t wait_started() const {
    pid_t pid = 0;
    for (int i = 0; i < 6000 && pid == 0; ++i) {
      std::ifstream in(pids);
      if (!(in >> pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
  }
  void let_through() const { brisenvolt::testing::write_file(release, ""); }
};

}  // namespace brisenvolt::host::testing

// The helpers under their short names, for every test of the host.
namespace brisenvolt::host {
using testing::call;
using testing::context_with;
using testing::json_text;
using testing::path_payload;
using testing::payload;
}  // namespace brisenvolt::host
