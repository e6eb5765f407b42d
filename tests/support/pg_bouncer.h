// A PgBouncer in front of a test program's PostgreSQL cluster, as a site may put one between its
// programs and the server. See tests/support/README.md.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "pg_cluster.h"
#include "test_server.h"

namespace lumba_test {

// PgBouncer (the Debian package's) in the foreground, in session mode: a client keeps one server
// connection until it leaves, and the server connection is reset with DISCARD ALL before the next
// client takes it. Every database of the cluster is reached under its own name, the users given
// (each a role of the cluster) come in without a password, and the only socket is a Unix socket in
// a new temporary directory of its own: no TCP. Its defaults stand otherwise, so it refuses a
// client that sends the options start-up parameter ("unsupported startup parameter: options").
// It runs as the postgres user (it refuses to run as root) and ends with the object, in the
// process that started it.
class PgBouncer {
public:
    static constexpr int PORT = 6432;  // only in the socket's name, .s.PGSQL.6432

    // Writes the configuration and starts; throws std::runtime_error with its output on failure.
    explicit PgBouncer(const PgCluster &cluster, const std::vector<std::string> &users = {"postgres"});
    ~PgBouncer();
    PgBouncer(const PgBouncer &) = delete;
    PgBouncer &operator=(const PgBouncer &) = delete;

    const std::string &socket_dir() const { return dir_; }
    // A libpq connection string for database db as user, through the pooler.
    std::string conninfo(const std::string &db = "postgres", const std::string &user = "postgres") const;
    // What it wrote on its standard output and error.
    std::string log() const;

private:
    std::string dir_;
    ServerProcess server_;
    pid_t owner_;
};

}  // namespace lumba_test
