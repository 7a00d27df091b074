// duelrun-server's options from the environment: each option --some-name is also read from
// DUELRUN_SOME_NAME, so that a unit file or container sets them without a command line.
// An option given on the command line wins over its variable; an empty variable counts as unset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duelrun::server {

// Looks a variable up; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
Environment process_environment();

// The variable of an option: "--backend-port" gives "DUELRUN_BACKEND_PORT".
std::string environment_name(std::string_view option);

// The help's paragraph that names every option's variable, wrapped to fit a terminal.
std::string environment_help(const std::vector<std::string>& options);

}  // namespace duelrun::server
