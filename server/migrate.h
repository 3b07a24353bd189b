#pragma once
// One-shot tools of vura-server, run as `vura-server <tool> ...` instead of serving:
//   migrate --from sqlite:PATH --to postgresql://user@host:port/db
//       copies a shop's SQLite database into an empty PostgreSQL database in one
//       transaction, ids and id counters included, and checks the row counts.
//   certificates --data-dir DIR
//       makes the local CA and server certificate in DIR if missing and prints the
//       path of the CA certificate (what clients trust); the service runs this before start.
#include <QStringList>
#include <optional>

namespace vura::server::tools {

// The tool's exit code when `args` (the whole command line) names a tool, otherwise
// nothing and the caller serves as usual.
std::optional<int> run(const QStringList& args);

} // namespace vura::server::tools
